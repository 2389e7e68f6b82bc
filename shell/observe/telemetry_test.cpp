/*
 * Runs tables of inputs through release_name, folder_for_log and is_install_id, then checks a
 * freshly made random_uuid_v4 position by position. The tables hold the edge cases that set the
 * rules, such as blank text or a folder that merely begins like the home. The tests share no
 * state, so their order does not matter.
 */
#include "shell/observe/telemetry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/observe/install_id.h"

namespace vc::observe {
namespace {

// Unset, empty, blank and invalid UTF-8 values fall back to the program's own release; otherwise
// the white space at both ends is cut.
TEST(Telemetry, ReleaseNameFromTheVariableOrTheProgramVersion) {
  struct Case {
    std::optional<std::string_view> variable;
    std::string_view release;
  };
  const Case cases[] = {
      {std::nullopt, "vellumcast-shell@0.5.2"}, {"", "vellumcast-shell@0.5.2"},
      {" \t\n ", "vellumcast-shell@0.5.2"},     {"\xff\xfe", "vellumcast-shell@0.5.2"},
      {"  nightly-7 \n", "nightly-7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(release_name(c.variable), c.release) << c.variable.value_or("(unset)");
  }
}

// The home must match whole path parts, so /home/ana does not cover /home/anabel. A path with ..
// is left as it is, since it can lead out of the home, and an empty home shortens nothing.
TEST(Telemetry, AFolderUnderHomeIsShownFromTilde) {
  struct Case {
    std::string_view folder;
    std::string_view home;
    std::string_view shown;
  };
  const Case cases[] = {
      {"/home/ana/.local/state/vellumcast/Crashes", "/home/ana",
       "~/.local/state/vellumcast/Crashes"},
      {"/home/ana/.local/state/vellumcast/Crashes", "/home/ana/",
       "~/.local/state/vellumcast/Crashes"},
      {"/home/ana", "/home/ana", "~"},
      {"/home/anabel/state/Crashes", "/home/ana", "/home/anabel/state/Crashes"},
      {"/var/lib/state/Crashes", "/home/ana", "/var/lib/state/Crashes"},
      {"/home/ana/../bob/Crashes", "/home/ana", "/home/ana/../bob/Crashes"},
      {"/srv/Crashes", "", "/srv/Crashes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_for_log(c.folder, c.home), c.shown) << c.folder << " in " << c.home;
  }
}

// Only length and characters count: 36 hyphens pass, 35 or 37 characters fail.
TEST(InstallId, AcceptsThirtySixHexDigitsAndHyphens) {
  struct Case {
    std::string_view text;
    bool accepted;
  };
  const Case cases[] = {
      {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", true},
      {"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", true},
      {"------------------------------------", true},
      {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f", false},
      {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0fg", false},
      {"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f90", false},
      {"0f1e2d3c 4b5a-4978-8695-a4b3c2d1e0f9", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_install_id(c.text), c.accepted) << c.text;
}

TEST(InstallId, NewIdsAreLowerCaseVersionFourAndDiffer) {
  const std::string first = random_uuid_v4();
  // An ASSERT, because the indexing below needs all 36 characters.
  ASSERT_TRUE(is_install_id(first)) << first;
  for (const size_t hyphen : {8u, 13u, 18u, 23u}) EXPECT_EQ(first[hyphen], '-') << first;
  EXPECT_EQ(first[14], '4') << first;
  // The variant bits, binary 10, lead this digit, which leaves 8, 9, a or b.
  EXPECT_NE(std::string_view("89ab").find(first[19]), std::string_view::npos) << first;
  EXPECT_EQ(first.find_first_of("ABCDEF"), std::string::npos) << first;
  EXPECT_NE(random_uuid_v4(), first);
}

}  // namespace
}  // namespace vc::observe
