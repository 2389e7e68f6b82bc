/*
 * Tests the host code that needs no display: a table of cases run through the fake, then the app
 * handle, the resolver, the command table, the worker pools and the folders. Probe puts one fake
 * host, a handle on it, a pool and the probe commands together, and turns a case into an invoke.
 * The table test starts the invoke, reads the channel's messages, awaits the answer, then looks at
 * windows and events. Work posted to the main thread waits in the fake's queue, so a check of its
 * effect comes after await() or drain_main().
 */
#include "shell/host/fake/fake_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "core/json/writer.h"
#include "core/project/app_version.h"
#include "shell/host/probe/probe_commands.h"

namespace vc::host {

// Declared outside the unnamed namespace below, so that it links to a definition elsewhere;
// inside, it would name a function local to this file.
std::span<const EmbeddedAsset> probe_assets();

namespace {

// Binary mode, because asset bodies are compared byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both sides of the event comparison go through this writer, so the spacing of a payload as it was
// sent makes no difference.
std::string json_text(const Value& value) {
  std::string text;
  JsonWriter writer(text);
  write_node(writer, value);
  return text;
}

// The order of the members matters: the handle is made from the host, and the commands from the
// handle and the pool. Destruction runs backwards, so the commands go before the pool they were
// given.
struct Probe {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  AppHandle app{host};
  WorkerPool pool{"probe", 1, 4};
  CommandTable commands = probe_commands(app, pool);
  int channels = 0;

  Probe() { open_window(); }

  // A function of its own because ASSERT_TRUE cannot stand in a constructor. A failure leaves only
  // this function, and the test goes on. The table test calls it again after a case that closed
  // the window.
  void open_window() {
    WindowDefinition main;
    main.label = "main";
    ASSERT_TRUE(app.create_window(main));
  }

  // The command runs on the main thread, so await() has to drain the queue for the future to
  // become ready.
  InvokeOutcome invoke(std::string name, std::string args_json) {
    auto outcome = host->invoke(commands, std::move(name), std::move(args_json));
    return host->await(outcome);
  }

  // The case's arguments, with a fresh channel reference under its "channel"
  // key; the channel's id, or empty.
  std::string arguments(const Value& c, Value& args) {
    // A copy, so that the channel reference is set in it and the case stays as parsed. A case
    // without "args_bytes" must have "args".
    args = *c.find("args");
    const Value* key = c.find("channel");
    if (key == nullptr) return {};
    // The counter as 32 hexadecimal digits: the tenth channel is 31 zeros and then "a". Counting
    // up first gives each channel of a Probe an id of its own.
    const std::string id = fmt::format("{:032x}", ++channels);
    Value reference = Value::object();
    reference.set(kChannelKey, Value(id));
    args.set(key->as_string(), std::move(reference));
    return id;
  }

  // An "args_bytes" case opens no channel and leaves `channel` untouched.
  std::future<InvokeAnswer> start(const Value& c, std::string& channel) {
    if (c.find("args_bytes") != nullptr) {
      return host->invoke_bytes(commands, std::string(c.find("invoke")->as_string()), "main");
    }
    Value args;
    channel = arguments(c, args);
    return host->invoke_answer(commands, std::string(c.find("invoke")->as_string()),
                               json_text(args), "main");
  }
};

// The messages of a channel case arrive whole and in order.
void expect_messages(Probe& probe, const std::string& channel, uint64_t count) {
  // The expected byte depends on the message's index and on its position: the second message is
  // held against probe_byte(1, at).
  for (uint64_t index = 0; index < count; ++index) {
    const std::optional<std::vector<uint8_t>> message = probe.host->receive(channel);
    ASSERT_TRUE(message) << "message " << index << " of " << count;
    for (size_t at = 0; at < message->size(); ++at) {
      ASSERT_EQ((*message)[at], probe_byte(index, at)) << "message " << index << " byte " << at;
    }
  }
}

// The case's keys choose the kind of answer: "resolve_bytes" wants a RawReply, an object under
// "reject" a JsonRejection, and the rest an InvokeOutcome. The object has to be looked for before
// the outcome, since a "reject" that is a string is the outcome's error.
void expect_answer(const Value& c, const InvokeAnswer& answer) {
  if (const Value* size = c.find("resolve_bytes")) {
    const auto* raw = std::get_if<RawReply>(&answer);
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(raw->bytes.size(), size->as_unsigned());
    for (size_t at = 0; at < raw->bytes.size(); ++at) ASSERT_EQ(raw->bytes[at], probe_byte(0, at));
    return;
  }
  const Value* rejection = c.find("reject");
  if (rejection != nullptr && rejection->is_object()) {
    const auto* json = std::get_if<JsonRejection>(&answer);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(parse_value(json->json_text), *rejection) << json->json_text;
    return;
  }
  const auto* outcome = std::get_if<InvokeOutcome>(&answer);
  ASSERT_NE(outcome, nullptr);
  if (const Value* expected = c.find("resolve")) {
    ASSERT_TRUE(*outcome) << outcome->error();
    EXPECT_EQ(parse_value(**outcome), *expected) << **outcome;
  } else if (rejection != nullptr) {
    ASSERT_FALSE(*outcome) << **outcome;
    EXPECT_EQ(outcome->error(), rejection->as_string());
  }
}

// The table the WebDriver test runs through WebKit, run here through the fake.
TEST(FakeHost, PassesTheHostTable) {
  auto cases = parse_value(read_text(VC_HOST_CASES));
  ASSERT_TRUE(cases) << cases.error().text();
  Probe probe;
  for (const Value& c : cases->elements()) {
    SCOPED_TRACE(std::string(c.find("name")->as_string()));
    // The key's presence is enough to skip the case; its value is not read.
    if (c.find("gtk") != nullptr) continue;
    if (const Value* path = c.find("fetch")) {
      // Assets are served without the host, so a fetch case ends at the continue below and starts
      // no invoke.
      const AssetResponse response = serve_asset(probe_assets(), path->as_string());
      EXPECT_EQ(response.status, static_cast<int>(c.find("status")->as_unsigned()));
      if (const Value* type = c.find("content_type")) {
        EXPECT_EQ(response.content_type, type->as_string());
      }
      if (const Value* file = c.find("body_file")) {
        const std::string expected =
            read_text(std::filesystem::path(VC_HOST_PROBE_ASSETS) / file->as_string());
        EXPECT_EQ(std::string(response.bytes.begin(), response.bytes.end()), expected);
      }
      continue;
    }
    // This invoke must have succeeded before the page goes; the case's own invoke then starts on
    // the page after it.
    if (const Value* before = c.find("before_navigation")) {
      std::string channel;
      auto held = probe.start(*before, channel);
      ASSERT_TRUE(std::get<InvokeOutcome>(probe.host->await(held)));
      probe.host->navigate();
    }
    // The host is shared by all cases, so its record holds earlier events too. With 5 before and 7
    // after, only the events at 5 and 6 are this case's.
    const size_t events_before = probe.host->events().size();
    std::string channel;
    auto answer = probe.start(c, channel);
    if (const Value* count = c.find("messages")) expect_messages(probe, channel, count->as_unsigned());
    expect_answer(c, probe.host->await(answer));
    if (const Value* after = c.find("window_after")) {
      // Work the command left in the queue runs first, so that the window records are read after
      // it.
      probe.host->drain_main();
      EXPECT_EQ(probe.host->windows().contains("main"), after->as_string() == "open");
      if (!probe.host->windows().contains("main")) probe.open_window();
    }
    if (const Value* payloads = c.find("event_payloads")) {
      const std::vector<RecordedEvent> events = probe.host->events();
      Value::Array seen;
      for (size_t i = events_before; i < events.size(); ++i) {
        EXPECT_EQ(events[i].event, c.find("events")->as_string());
        seen.push_back(*parse_value(events[i].payload_json));
      }
      // Comparing whole arrays checks number and order as well: one event too many fails the case.
      EXPECT_EQ(json_text(Value(std::move(seen))), json_text(*payloads));
    }
  }
}

struct Counter {
  int value = 0;
};

TEST(AppHandle, SharedStatesAreRegisteredOnceByType) {
  auto host = std::make_shared<FakeHost>();
  AppHandle app(host);
  app.manage(std::make_shared<Counter>(Counter{7}));
  const AppHandle clone = app;
  EXPECT_EQ(clone.state<Counter>()->value, 7);
  EXPECT_EQ(clone.state<std::string>(), nullptr);
  // The statement of EXPECT_DEATH runs in a child process, so `app` here is unchanged and can
  // still be sealed.
  EXPECT_DEATH(app.manage(std::make_shared<Counter>()), "registered twice");
  app.seal();
  // No std::string was registered, so it is the seal that refuses this one and not the check for
  // duplicates.
  EXPECT_DEATH(app.manage(std::make_shared<std::string>()), "after the application was built");
}

TEST(AppHandle, MainThreadWorkIsQueuedAndAFailedPostIsReported) {
  auto host = std::make_shared<FakeHost>();
  const AppHandle app(host);
  int ran = 0;
  ASSERT_TRUE(app.run_on_main_thread([&] { ++ran; }));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(host->drain_main(), 1u);
  EXPECT_EQ(ran, 1);
  host->stop_main();
  EXPECT_EQ(app.run_on_main_thread([&] { ++ran; }),
            std::unexpected(std::string("the main loop has ended")));
}

TEST(AppHandle, WindowsFromDefinitions) {
  auto host = std::make_shared<FakeHost>();
  const AppHandle app(host);
  WindowDefinition main;
  main.label = "main";
  main.title = "Vellumcast";
  main.visible = false;
  auto window = app.create_window(main);
  ASSERT_TRUE(window);
  EXPECT_EQ(app.create_window(main).error(), "a window labelled main exists already");
  ASSERT_TRUE(app.window("main")->show());
  ASSERT_TRUE(window->focus());
  // The record keeps the definition as given, with visible still false, beside the two flags that
  // show() and focus() set.
  EXPECT_EQ(host->windows().at("main"), (WindowRecord{main, true, true}));
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(app.window("main"));
  // The handle outlives its window; an action through it then fails with the label in the error.
  EXPECT_EQ(window->destroy().error(), "no window labelled main");
}

TEST(Resolver, AnswersOnceAndADroppedOneRejects) {
  std::vector<InvokeAnswer> answers;
  {
    const Resolver resolver("twice", [&](InvokeAnswer answer) { answers.push_back(answer); });
    // The first answer counts: "1" is passed on and the rejection after it is swallowed.
    resolver.resolve_json("1");
    resolver.reject("late");
  }
  {
    // Leaving the block drops the resolver unanswered, which is what sends the rejection expected
    // below.
    const Resolver dropped("silent", [&](InvokeAnswer answer) { answers.push_back(answer); });
  }
  const std::vector<InvokeAnswer> expected = {
      InvokeOutcome("1"),
      InvokeOutcome(std::unexpected(std::string("command silent gave no answer")))};
  EXPECT_EQ(answers, expected);
}

TEST(CommandTable, UnparsableArgumentsAreRefused) {
  Probe probe;
  const InvokeOutcome outcome = probe.invoke("echo", "{\"value\":");
  ASSERT_FALSE(outcome);
  // Only the start is compared; what follows the colon is the parser's own wording.
  EXPECT_TRUE(outcome.error().starts_with("invalid args `args` for command `echo`: "))
      << outcome.error();
}

TEST(WorkerPool, AThrowingJobIsReportedAndThePoolGoesOn) {
  std::mutex mutex;
  std::vector<std::string> reports;
  std::atomic<int> ran = 0;
  {
    // With a single thread, the second job runs only if the pool survived the first one's
    // exception. The block ends the pool, and the checks after it rely on both jobs having run by
    // then.
    WorkerPool pool("jobs", 1, 1, [&](const std::string& text) {
      const std::lock_guard guard(mutex);
      reports.push_back(text);
    });
    pool.spawn([] { throw std::runtime_error("disk gone"); });
    pool.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(reports, std::vector<std::string>{"jobs: job failed: disk gone"});
}

TEST(WorkerPool, TheBlockingPoolGrowsWhenEveryThreadIsBusy) {
  WorkerPool pool = make_blocking_pool();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  for (int i = 0; i < 4; ++i) {
    // Each job holds its thread until the release, so four started jobs mean four threads at once.
    pool.spawn([&, released] {
      ++started;
      released.wait();
    });
  }
  while (started < 4) std::this_thread::yield();
  EXPECT_EQ(pool.thread_count(), 4u);
  release.set_value();
}

TEST(AppFolders, FollowXdg) {
  const AppFolders folders = app_folders();
  // Only the last component is checked, since the folders above it depend on the environment.
  EXPECT_EQ(folders.data.filename(), "com.vellumcast.desktop");
  EXPECT_EQ(folders.cache.filename(), "com.vellumcast.desktop");
  EXPECT_EQ(folders.config.filename(), "com.vellumcast.desktop");
  EXPECT_EQ(folders.state.filename(), "vellumcast");
  EXPECT_FALSE(folders.documents.empty());
  EXPECT_EQ(package_version(), kAppVersion);
}

}  // namespace
}  // namespace vc::host
