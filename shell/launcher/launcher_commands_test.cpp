/*
 * Drives the launcher commands through the fake host and checks their replies, events and cache
 * files. LauncherFixture supplies a library folder with real project files, and settle() waits for
 * the work that goes on after an answer, so events must be read after it. The request counters are
 * shared by the whole process, so the tests that depend on order derive their numbers from the
 * current value instead of fixed ones.
 */
#include "shell/launcher/launcher_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/json/node.h"
#include "core/media/media_testing.h"
#include "core/project/launcher_list.h"
#include "shell/app/shared_states.h"
#include "shell/commands/commands_testing.h"
#include "shell/observe/dispatcher_lock.h"
#include "tools/vc-engine/fixture_project.h"

namespace vc::launcher {
namespace {

using commands::ShellFixture;
namespace fs = std::filesystem;

// The shell over the fake host, its library folder inside the test's folder.
struct LauncherFixture : ShellFixture {
  // The library folder is written into the app state before a command runs, so the first
  // launcher_list already finds it.
  LauncherFixture() {
    root.write("data/app-state.json",
               R"({"version":1,"libraryDir":")" + (root / "library").string() + R"("})");
  }
  fs::path library() const { return root / "library"; }
  fs::path add_project(const std::string& name) {
    fs::create_directories(library());
    const fs::path path = library() / (name + ".vellumcast");
    // The fixture names its media by the relative path "talk.wav", so the project is made with the
    // test's folder as current directory. That directory belongs to the whole process, hence the
    // way back below.
    const fs::path current = fs::current_path();
    fs::current_path(root.path());
    EXPECT_TRUE(make_fixture_project(
        path, R"({"media":"talk.wav","duration_micros":1000000,"has_video":false,"words":[]})"));
    fs::current_path(current);
    return path;
  }
  // Until the work left running after the answers has ended.
  void settle() {
    // The pools are asked twice because draining the main queue may itself start pool work; an
    // idle pool seen before the drain proves nothing about afterwards.
    while (!(shell.pools->idle() && host->drain_main() == 0 && shell.pools->idle()))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The launcherPeek events recorded so far, in order.
  std::vector<Value> peeks() {
    std::vector<Value> found;
    for (const host::RecordedEvent& event : host->events()) {
      auto value = parse_value(event.payload_json);
      // The channel name alone does not tell a peek from another engine event, so the kind is read
      // from the payload. A payload that does not parse is passed over.
      const Value* kind = value ? value->find("event") : nullptr;
      if (event.event == "core://event" && kind && kind->as_string() == "launcherPeek")
        found.push_back(*value);
    }
    return found;
  }
};

// A request id above every one used so far in this process.
uint64_t fresh_id() {
  // The gap leaves room for a test to use id - 1 and still be above the earlier ids: with 5 as the
  // newest, this gives 105, and 104 is free too.
  return launcher_list_newest_request().load() + 100;
}

TEST(LauncherList, EachProjectPeeksOnceAfterTheReplyInCompletionOrder) {
  LauncherFixture f;
  for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon"}) f.add_project(name);
  // Starts at a value the check below does not accept, so the test also fails if the answer hook
  // never runs.
  size_t events_at_answer = 99;
  f.host->on_answer([&](const host::InvokeAnswer&) { events_at_answer = f.host->events().size(); });
  const uint64_t id = fresh_id();
  const host::InvokeAnswer list =
      f.invoke("launcher_list", R"({"requestId":)" + std::to_string(id) + "}");
  // The peeks start after the answer, so counting them before this point could miss some.
  f.settle();
  ASSERT_TRUE(std::holds_alternative<host::InvokeOutcome>(list));
  auto reply = parse_value(*std::get<host::InvokeOutcome>(list));
  ASSERT_TRUE(reply);
  std::set<std::string> listed;
  for (const Value& entry : reply->find("entries")->elements())
    listed.insert(std::string(entry.find("path")->as_string()));
  EXPECT_EQ(listed.size(), 5u);

  EXPECT_EQ(events_at_answer, 0u);
  std::set<std::string> peeked;
  for (const Value& peek : f.peeks()) {
    EXPECT_EQ(peek.find("request_id")->as_unsigned(), id);
    EXPECT_TRUE(peek.find("peek")->is_object());
    // insert reports false for a path seen before, which is how a second peek of one project would
    // show.
    EXPECT_TRUE(peeked.insert(std::string(peek.find("path")->as_string())).second);
  }
  EXPECT_EQ(peeked, listed);
}

TEST(LauncherList, ALowerIdStillListsButPeeksNothing) {
  LauncherFixture f;
  f.add_project("talk");
  const uint64_t newer = fresh_id();
  const uint64_t older = newer - 1;
  // The newer id goes first, so the second call is already outdated when it arrives. Both still
  // have to list the project; only the peeks differ.
  for (uint64_t id : {newer, older}) {
    const host::InvokeAnswer list =
        f.invoke("launcher_list", R"({"requestId":)" + std::to_string(id) + "}");
    ASSERT_TRUE(std::holds_alternative<host::InvokeOutcome>(list));
    EXPECT_TRUE(std::get<host::InvokeOutcome>(list)->find("talk.vellumcast") != std::string::npos);
  }
  f.settle();
  EXPECT_EQ(launcher_list_newest_request().load(), newer);
  const std::vector<Value> peeks = f.peeks();
  ASSERT_EQ(peeks.size(), 1u);
  EXPECT_EQ(peeks[0].find("request_id")->as_unsigned(), newer);
}

// The tile buffer's header and pixels.
struct Tiles {
  std::string text;  // the header as sent
  Value header;
  std::vector<uint8_t> pixels;
};

// Splits a raw reply into header and pixels. A reply of another kind is reported as a test failure
// with its text, and gives empty Tiles.
Tiles tiles_of(const host::InvokeAnswer& answer) {
  const auto* raw = std::get_if<host::RawReply>(&answer);
  if (raw == nullptr) {
    const host::InvokeOutcome outcome = host::outcome_of(answer);
    ADD_FAILURE() << "not raw bytes: " << (outcome ? *outcome : outcome.error());
    return {};
  }
  const std::string header = testing::header_of(raw->bytes);
  // The pixels begin after a 4-byte prefix and the header, so a header of 90 bytes puts the first
  // pixel at byte 94.
  return {header,
          *parse_value(header),
          {raw->bytes.begin() + 4 + static_cast<long>(header.size()), raw->bytes.end()}};
}

// The path and hash go into the JSON without escaping, so they must not contain quotes or
// backslashes.
std::string frame_ref(const fs::path& source, int64_t start, const std::string& hash = "ab12") {
  return R"({"content_hash":")" + hash + R"(","source_path":")" + source.string() +
         R"(","start_micros":)" + std::to_string(start) + "}";
}

TEST(LauncherFrames, SameKeyTwiceGivesEqualPixelsAtTheirOwnOffsets) {
  LauncherFixture f;
  const fs::path video =
      testing::make_media(f.root, "card.mp4", testing::test_video_args("320x180", "25"));
  const std::string ref = frame_ref(video, 0);
  const Tiles tiles = tiles_of(
      f.invoke("launcher_frames", R"({"frames":[)" + ref + "," + ref + R"(],"reqSeq":0})"));
  const auto& list = tiles.header.find("tiles")->elements();
  ASSERT_EQ(list.size(), 2u);
  // Two equal tiles of len bytes lie back to back: offsets 0 and len, 2 * len bytes in total. The
  // pixels are thus sent twice, even though the key is the same.
  const uint64_t len = list[0].find("len")->as_unsigned();
  ASSERT_GT(len, 0u);
  EXPECT_EQ(list[1].find("len")->as_unsigned(), len);
  EXPECT_EQ(list[0].find("offset")->as_unsigned(), 0u);
  EXPECT_EQ(list[1].find("offset")->as_unsigned(), len);
  ASSERT_EQ(tiles.pixels.size(), 2 * len);
  EXPECT_TRUE(std::equal(tiles.pixels.begin(), tiles.pixels.begin() + static_cast<long>(len),
                         tiles.pixels.begin() + static_cast<long>(len)));
  // The cache file is named after the content hash and the start time, here "ab12" and 0.
  EXPECT_TRUE(fs::exists(f.root / "cache/launcher/ab12-0.rgba"));
}

TEST(LauncherFrames, AMissingSourceIsTriedAgainOnceItIsBack) {
  LauncherFixture f;
  const fs::path video =
      testing::make_media(f.root, "back.mp4", testing::test_video_args("320x180", "25"));
  const fs::path away = f.root / "away.mp4";
  // Moving the file away keeps its content, so the same reference becomes valid again once it is
  // moved back.
  fs::rename(video, away);
  const std::string args = R"({"frames":[)" + frame_ref(video, 40000, "cd34") + R"(],"reqSeq":0})";
  const Tiles missing = tiles_of(f.invoke("launcher_frames", args));
  // A source that is not there does not reject the call; its tile keeps the requested time and has
  // no size and no bytes.
  EXPECT_EQ(
      missing.text,
      R"({"tiles":[{"tMicros":40000,"ptsMicros":40000,"width":0,"height":0,"offset":0,"len":0}]})");
  fs::rename(away, video);
  // The arguments are the same as before, so a remembered failure for this key would show up here
  // as len 0.
  const Tiles found = tiles_of(f.invoke("launcher_frames", args));
  EXPECT_GT(found.header.find("tiles")->elements()[0].find("len")->as_unsigned(), 0u);
}

TEST(LauncherFrames, ALowerSeqLeavesTheCounterAndDecodesNothing) {
  LauncherFixture f;
  const fs::path video =
      testing::make_media(f.root, "seq.mp4", testing::test_video_args("320x180", "25"));
  // The number is taken from the live counter, so both calls have known places: with 3 as the
  // newest, newer is 10 and the second call uses 9.
  const uint64_t newer = latest_launcher_frames_seq()->load() + 7;
  const std::string seq = std::to_string(newer - 1);
  // This is the newer call, despite the variable's name. It raises the counter and puts the frame
  // at 0 into the cache for the next call to find.
  const Tiles stale =
      tiles_of(f.invoke("launcher_frames", R"({"frames":[)" + frame_ref(video, 0, "ef56") +
                                               R"(],"reqSeq":)" + std::to_string(newer) + "}"));
  // Asks for one cached frame and one that would need decoding, under the lower number.
  const Tiles older = tiles_of(f.invoke(
      "launcher_frames", R"({"frames":[)" + frame_ref(video, 0, "ef56") + "," +
                             frame_ref(video, 80000, "ef56") + R"(],"reqSeq":)" + seq + "}"));
  EXPECT_EQ(latest_launcher_frames_seq()->load(), newer);
  const auto& list = older.header.find("tiles")->elements();
  EXPECT_GT(list[0].find("len")->as_unsigned(), 0u);  // from the cache
  EXPECT_EQ(list[1].find("len")->as_unsigned(), 0u);  // not decoded
  EXPECT_FALSE(fs::exists(f.root / "cache/launcher/ef56-80000.rgba"));
  // The first reply holds a single tile, so its pixel size is also the length of the first tile in
  // the second reply.
  EXPECT_EQ(stale.pixels,
            std::vector<uint8_t>(older.pixels.begin(),
                                 older.pixels.begin() + static_cast<long>(stale.pixels.size())));
}

// The shell is put together by hand because the cache folder, the second entry of the folder list,
// has to be empty. No frames are asked for, so the rejection can come from the folder alone.
TEST(LauncherFrames, NoCacheFolderIsAnIoRejection) {
  vc::testing::TempDir root;
  auto host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  shell::ShellApp shell = shell::configure_shell(
      app, {std::make_shared<host::FakeDesktop>(),
            nullptr,
            {"vellumcast"},
            {root / "data", {}, root / "config", root / "state", root / "Documents"}});
  auto answer =
      host->invoke_answer(shell.commands, "launcher_frames", R"({"frames":[],"reqSeq":0})");
  EXPECT_EQ(
      host->await(answer),
      host::InvokeAnswer(host::JsonRejection{
          R"({"code":"io","message":"no cache directory: the application's cache folder is not known"})"}));
}

TEST(Thumbnails, APoisonedDispatcherIsAStorageRejection) {
  ShellFixture f;
  try {
    // The exception unwinds through the held lock, which leaves the mutex poisoned for the command
    // that follows.
    auto held = shell::dispatcher_mutex(f.app).lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(
      f.invoke("thumbnails",
               R"({"sourceId":1,"timesMicros":[],"heightPx":64,"snapMicros":0,"reqSeq":0})"),
      host::InvokeAnswer(host::JsonRejection{
          R"({"code":"storage","message":"thumbnails task failed: dispatcher mutex poisoned"})"}));
  // A lock attempt that failed must not leave a holder on record.
  EXPECT_FALSE(observe::dispatcher_holder_snapshot());
}

}  // namespace
}  // namespace vc::launcher
