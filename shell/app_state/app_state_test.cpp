/*
 * Checks how the preferences record is read from, written to and changed in a real store file
 * inside a temporary folder. Tests that start from raw JSON write it to the file and then load
 * through a fresh `Stores`; some also read the file's bytes back to compare. The per-field test
 * walks `app_state_fields()`, so a new row of that table is tested as soon as `sample_of` yields
 * fitting values for it. The last test stands apart from the fixture because it changes the
 * process environment.
 */
#include "shell/app_state/app_state.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/base/overloaded.h"
#include "core/base/temp_dir_testing.h"
#include "core/json/codec.h"

namespace vc::app_state {
namespace {

namespace fs = std::filesystem;

class AppStateTest : public ::testing::Test {
 protected:
  fs::path file() const { return root_ / std::string(kStoreName); }
  void write_store(std::string_view text) {
    root_.write(std::string(kStoreName), text);
    stores_ = std::make_unique<Stores>(root_.path());  // as a new start reads it
  }
  // Reads the bytes on disk without going through `Stores`; a file that can't be opened gives an
  // empty string.
  std::string read_store() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay declared before `stores_`, whose initializer uses its path; the folder is then also
  // destroyed after the stores.
  vc::testing::TempDir root_;
  std::unique_ptr<Stores> stores_ = std::make_unique<Stores>(root_.path());
};

// A stored value of the field's own type that passes its rule and differs
// from its default, and one of another type.
struct Sample {
  Value kept;
  Value mistyped;
};

// Chooses by the type of the member pointer, not by the key, so fields of one type share a sample
// unless their rule calls for another.
Sample sample_of(const AppStateField& field) {
  return std::visit(
      Overloaded{
          [](std::vector<std::string> AppState::*) {
            Value list = Value::array();
            list.add_element(Value("/p/a.vellumcast"));
            // The same text without its array, so only the JSON type is wrong.
            return Sample{list, Value("/p/a.vellumcast")};
          },
          [&](std::string AppState::*) {
            // Needs a row with at least one choice whose last choice isn't the default; otherwise
            // the test's check against the defaults fails.
            return Sample{Value(field.choices.back()), Value(1)};
          },
          [&](std::optional<std::string> AppState::*) {
            // "GB" fits the two-capitals rule of `is_region`. An optional field with a different
            // `accepts` rule would need a sample of its own.
            return Sample{Value(field.accepts != nullptr ? "GB" : "/some/where"), Value(true)};
          },
          [](bool AppState::*) {
            return Sample{Value(true), Value("true")};
          },
          [](TextMap AppState::*) {
            // "key1" has only letters and digits and "/a/folder" begins with "/", so the entry
            // meets the dialog key and folder rules too.
            Value object = Value::object();
            object.set("key1", Value("/a/folder"));
            Value list = Value::array();
            list.add_element(Value("/a/folder"));
            return Sample{object, list};
          },
      },
      field.member);
}

std::string store_text(std::string_view key, const Value& value) {
  Value object = Value::object();
  // Without version 1 the load gives the whole default record, and the mistyped case would pass
  // without its field being looked at.
  object.set("version", Value(1));
  object.set(key, value);
  return to_json_text(object);
}

TEST_F(AppStateTest, EachFieldReadsItsOwnTypeAndFallsBackToItsDefaultAlone) {
  const AppState defaults = default_app_state();
  for (const AppStateField& field : app_state_fields()) {
    SCOPED_TRACE(field.key);
    const Sample sample = sample_of(field);
    write_store(store_text(field.key, sample.mistyped));
    auto mistyped = load_app_state(*stores_);
    ASSERT_TRUE(mistyped) << mistyped.error();
    EXPECT_EQ(*mistyped, defaults);

    write_store(store_text(field.key, sample.kept));
    auto kept = load_app_state(*stores_);
    ASSERT_TRUE(kept) << kept.error();
    // Shows that the value was really taken up; a field that was ignored would leave the defaults.
    EXPECT_NE(*kept, defaults);
    // Saved and read again, it is the same record, and the file holds the value.
    ASSERT_TRUE(save_app_state(*stores_, *kept));
    // A new `Stores` makes the next load depend on the saved file, not on what the old object may
    // hold.
    stores_ = std::make_unique<Stores>(root_.path());
    EXPECT_EQ(load_app_state(*stores_), *kept);
    auto saved = parse_value(read_store());
    ASSERT_TRUE(saved);
    ASSERT_NE(saved->find(field.key), nullptr);
    // Compares with the raw JSON, since a load and a save that were wrong in matching ways would
    // still pass the round trip above.
    EXPECT_EQ(*saved->find(field.key), sample.kept);
  }
}

TEST_F(AppStateTest, OnlyTheIntegerVersionOneIsRead) {
  const struct {
    std::string_view version;
    bool read;
  } kCases[] = {{"1", true},  {"1.0", false},  {"\"1\"", false}, {"-1", false},
                {"2", false}, {"null", false}, {"", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    // The empty case leaves the key out altogether, which differs from a `version` of null.
    const std::string version =
        c.version.empty() ? std::string() : fmt::format(R"("version":{},)", c.version);
    // Both values differ from their defaults, so a refused version must reset both. Version 2
    // gives {"version":2,"uiTheme":"studio","benchmarkMode":true}, which must load as "system" and
    // false.
    write_store(fmt::format(R"({{{}"uiTheme":"studio","benchmarkMode":true}})", version));
    auto state = load_app_state(*stores_);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->ui_theme, c.read ? "studio" : "system");
    EXPECT_EQ(state->benchmark_mode, c.read);
  }
}

TEST_F(AppStateTest, ASetterRefusesItsArgumentBeforeTheStoreIsOpened) {
  // A file the store cannot read: opening it would fail with the read error.
  root_.write(std::string(kStoreName), "[1]");
  // Set a day back so that any rewrite of the file would show as a newer time, however coarse the
  // file system's clock is.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file(), old_time);
  EXPECT_EQ(store_ui_theme(*stores_, "neon"), std::unexpected("invalid ui theme: neon"));
  EXPECT_EQ(store_ui_region(*stores_, "us"), std::unexpected("invalid ui region: us"));
  EXPECT_EQ(store_menu_labels(*stores_, "de", {}), std::unexpected("invalid ui language: de"));
  // A valid theme does reach the store and gets the read error, which proves that the refusals
  // above came before opening.
  EXPECT_EQ(store_ui_theme(*stores_, "studio"),
            std::unexpected("could not read store app-state.json: invalid type: sequence, "
                            "expected a map"));
  EXPECT_EQ(fs::last_write_time(file()), old_time);
  EXPECT_EQ(read_store(), "[1]");
}

TEST_F(AppStateTest, ConcurrentRecentsAndThemeChangesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kThemeChanges = 20;
  std::vector<std::jthread> threads;
  // Eight paths stay below the limit of 10 recents, so a missing path can only mean a lost update,
  // not a trimmed list.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      EXPECT_TRUE(record_recent_project(*stores_, fmt::format("/p/{}.vellumcast", t)));
    });
    threads.emplace_back([this, t] {
      for (int n = 0; n < kThemeChanges; ++n) {
        EXPECT_TRUE(store_ui_theme(*stores_, (n + t) % 2 == 0 ? "daylight" : "system"));
      }
      // Each theme thread ends with "studio". Whichever thread saves the theme last, that final
      // write is therefore "studio", whatever the interleaving.
      EXPECT_TRUE(store_ui_theme(*stores_, "studio"));
    });
  }
  // Destroying the `jthread`s joins them; this must come before `stores_` is replaced, because
  // they use it through `this`.
  threads.clear();
  stores_ = std::make_unique<Stores>(root_.path());
  auto state = load_app_state(*stores_);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->ui_theme, "studio");
  ASSERT_EQ(state->recents.size(), static_cast<size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) {
    // The order of the recents depends on scheduling, so only presence is checked.
    EXPECT_NE(std::ranges::find(state->recents, fmt::format("/p/{}.vellumcast", t)),
              state->recents.end());
  }
}

// GLib reads the documents folder once per process: this suite's process
// asks for it only here.
TEST(LibraryFolder, WithoutAHomeOrAnXdgDocumentsFolderThereIsNone) {
  const vc::testing::TempDir root;
  const char* home = std::getenv("HOME");
  // Copied because the pointer from `getenv` may not survive the changes to the environment below.
  const std::optional<std::string> kept_home =
      home ? std::optional<std::string>(home) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", root.path().c_str(), 1);
  ::unsetenv("HOME");
  Stores stores(root / "data");
  const auto folder = resolve_library_dir(stores);
  // Put back before the checks, so HOME is restored whatever they report.
  if (kept_home) ::setenv("HOME", kept_home->c_str(), 1);
  EXPECT_EQ(folder, std::unexpected("could not locate documents directory: HOME is not set"));
  // The failure must come before any save, so not even a store file with defaults appears.
  EXPECT_FALSE(fs::exists(root / "data" / std::string(kStoreName)));
}

}  // namespace
}  // namespace vc::app_state
