#include "shell/host/fake/fake_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/json/writer.h"
#include "shell/host/probe/probe_commands.h"

namespace vc::host {

std::span<const EmbeddedAsset> probe_assets();

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string json_text(const Value& value) {
  std::string text;
  JsonWriter writer(text);
  write_node(writer, value);
  return text;
}

struct Probe {
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  AppHandle app{host};
  WorkerPool pool{"probe", 1, 4};
  CommandTable commands = probe_commands(app, pool);

  InvokeOutcome invoke(std::string name, std::string args_json) {
    auto outcome = host->invoke(commands, std::move(name), std::move(args_json));
    return host->await(outcome);
  }
};

// The table the WebDriver test runs through WebKit, run here through the fake.
TEST(FakeHost, PassesTheHostTable) {
  auto cases = parse_value(read_text(VC_HOST_CASES));
  ASSERT_TRUE(cases) << cases.error().text();
  Probe probe;
  for (const Value& c : cases->elements()) {
    SCOPED_TRACE(std::string(c.find("name")->as_string()));
    if (const Value* path = c.find("fetch")) {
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
    const size_t events_before = probe.host->events().size();
    const InvokeOutcome outcome =
        probe.invoke(std::string(c.find("invoke")->as_string()), json_text(*c.find("args")));
    if (const Value* expected = c.find("resolve")) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(parse_value(*outcome), *expected) << *outcome;
    } else {
      ASSERT_FALSE(outcome) << *outcome;
      EXPECT_EQ(outcome.error(), c.find("reject")->as_string());
    }
    if (const Value* payloads = c.find("event_payloads")) {
      const std::vector<RecordedEvent> events = probe.host->events();
      Value::Array seen;
      for (size_t i = events_before; i < events.size(); ++i) {
        EXPECT_EQ(events[i].event, c.find("events")->as_string());
        seen.push_back(*parse_value(events[i].payload_json));
      }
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
  EXPECT_DEATH(app.manage(std::make_shared<Counter>()), "registered twice");
  app.seal();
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
  EXPECT_EQ(host->windows().at("main"), (WindowRecord{main, true, true}));
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(app.window("main"));
  EXPECT_EQ(window->destroy().error(), "no window labelled main");
}

TEST(Resolver, AnswersOnceAndADroppedOneRejects) {
  std::vector<InvokeOutcome> answers;
  {
    const Resolver resolver("twice", [&](InvokeOutcome outcome) { answers.push_back(outcome); });
    resolver.resolve_json("1");
    resolver.reject("late");
  }
  {
    const Resolver dropped("silent", [&](InvokeOutcome outcome) { answers.push_back(outcome); });
  }
  const std::vector<InvokeOutcome> expected = {
      "1", std::unexpected(std::string("command silent gave no answer"))};
  EXPECT_EQ(answers, expected);
}

TEST(CommandTable, UnparsableArgumentsAreRefused) {
  Probe probe;
  const InvokeOutcome outcome = probe.invoke("echo", "{\"value\":");
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("invalid args `args` for command `echo`: "))
      << outcome.error();
}

TEST(WorkerPool, AThrowingJobIsReportedAndThePoolGoesOn) {
  std::mutex mutex;
  std::vector<std::string> reports;
  std::atomic<int> ran = 0;
  {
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
  EXPECT_EQ(folders.data.filename(), "com.vellumcast.desktop");
  EXPECT_EQ(folders.cache.filename(), "com.vellumcast.desktop");
  EXPECT_EQ(folders.config.filename(), "com.vellumcast.desktop");
  EXPECT_FALSE(folders.documents.empty());
  EXPECT_EQ(package_version(), "0.1.0");
}

}  // namespace
}  // namespace vc::host
