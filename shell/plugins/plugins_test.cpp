/*
 * Drives the start-up plug-ins through a fake host and a fake desktop, which records what it was
 * asked to do instead of doing it. Most commands are covered by a table of JSON cases, each giving
 * a command, its arguments, the expected reply and the expected effects on the desktop. Separate
 * tests cover the order of the plug-ins, a name added twice, and the queue of dialog answers read
 * from a file.
 */
#include "shell/plugins/plugins.h"

#include <gtest/gtest.h>

#include "core/base/temp_dir_testing.h"
#include "shell/plugins/plugins_testing.h"
#include "core/json/codec.h"
#include "core/project/app_version.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/fake/fake_desktop.h"
#include "shell/plugins/store.h"

namespace vc::host {
namespace {

// Only names the paths below the root; no folder is created here.
AppFolders folders_in(const std::filesystem::path& root) {
  return {.data = root / "data",
          .cache = root / "cache",
          .config = root / "config",
          .state = root / "state",
          .documents = root / "Documents"};
}

const std::vector<std::string> kArguments = {"vellumcast", "--automation", "talk.vellumcast"};

// The six start-up plug-ins on the fake host and the fake desktop.
struct Plugged {
  // The members are initialised in this order and each relies on earlier ones: the application
  // needs the host, the plug-ins need the application, the desktop and the root, and the table
  // needs the plug-ins. Moving one up would read a member before it exists.
  vc::testing::TempDir root;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  AppHandle app{host};
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  // The null in second place means no answer queue, so dialogs reach the fake desktop and can be
  // inspected there.
  PluginBuilder plugins = startup_plugins(app, {desktop, nullptr, kArguments, folders_in(root.path())});
  CommandTable commands = [this] {
    CommandTable table;
    plugins.register_commands(table);
    return table;
  }();

  InvokeOutcome invoke(std::string name, std::string args_json) {
    // The command may settle later, so the outcome is awaited before it is returned.
    auto outcome = host->invoke(commands, std::move(name), std::move(args_json));
    return host->await(outcome);
  }
};

// "${kAppVersion}" and "${dataDir}" in an expected value stand for what this
// build and this fixture give.
Value expected_value(const Value& value, const Plugged& plugged) {
  // Only a value that is a placeholder as a whole is replaced; one inside a list or an object is
  // compared as it stands.
  if (value.kind() != NodeKind::String) return value;
  if (value.as_string() == "${kAppVersion}") return Value(std::string(kAppVersion));
  if (value.as_string() == "${dataDir}") return Value((plugged.root / "data").string());
  return value;
}

Value request_json(const DialogRequest& request) {
  // Sets the kind as a word, so that a case also checks which sort of dialog the command asked
  // for.
  Value json = to_value(request);
  json.set("kind", Value(request.kind == DialogKind::Open ? "open" : "save"));
  return json;
}

// The cases share one fixture and run in the order of the file, so what one leaves on the desktop
// is there for the next. A case needs `name`, `invoke`, `args` and one of `resolve` or `reject`;
// the other members are checked only where present.
TEST(Plugins, EveryPageCommandThroughTheFakeHost) {
  // An unreadable file comes back as empty text, which does not parse, so the assertion below
  // stops the test instead of passing with no cases.
  auto cases = parse_value(testing::read_file(VC_PLUGIN_CASES));
  ASSERT_TRUE(cases) << cases.error().text();
  Plugged plugged;
  for (const Value& c : cases->elements()) {
    SCOPED_TRACE(std::string(c.find("name")->as_string()));
    if (const Value* queue = c.find("queue")) {
      for (const Value& answer : queue->elements()) {
        // In a queue, null is a cancelled dialog, a string is one chosen path, and otherwise the
        // answer is a list of paths.
        if (answer.is_null()) {
          plugged.desktop->dialog_answers().push(std::nullopt);
        } else if (answer.kind() == NodeKind::String) {
          plugged.desktop->dialog_answers().push(std::vector{std::string(answer.as_string())});
        } else {
          plugged.desktop->dialog_answers().push(*read_value<std::vector<std::string>>(answer));
        }
      }
    }
    // The desktop's records cover the whole run, so the counts before the command tell this case's
    // entries from earlier ones.
    const size_t dialogs_before = plugged.desktop->dialogs().size();
    const size_t launched_before = plugged.desktop->launched().size();
    const InvokeOutcome outcome =
        plugged.invoke(std::string(c.find("invoke")->as_string()), to_json_text(*c.find("args")));
    if (const Value* expected = c.find("resolve")) {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(*outcome, to_json_text(expected_value(*expected, plugged)));
    } else {
      // A case without `resolve` must be rejected, with exactly the text in `reject`.
      ASSERT_FALSE(outcome) << *outcome;
      EXPECT_EQ(outcome.error(), c.find("reject")->as_string());
    }
    if (const Value* text = c.find("clipboard")) {
      EXPECT_EQ(plugged.desktop->clipboard(), text->as_string());
    }
    const std::vector<DialogRequest> dialogs = plugged.desktop->dialogs();
    if (const Value* dialog = c.find("dialog")) {
      // Exactly one new dialog, so that back() is the one this command opened.
      ASSERT_EQ(dialogs.size(), dialogs_before + 1);
      EXPECT_EQ(to_json_text(request_json(dialogs.back())), to_json_text(*dialog));
    }
    if (const Value* shown = c.find("dialogs_shown")) {
      // Counts only this case's dialogs; a 0 here states that a command was answered or refused
      // without showing one.
      EXPECT_EQ(dialogs.size() - dialogs_before, shown->as_unsigned());
    }
    if (const Value* launched = c.find("launched")) {
      const std::vector<std::string> all = plugged.desktop->launched();
      // Skips what earlier cases launched: with two URLs before and three now, only the third is
      // compared. An empty expected list states that nothing was launched.
      EXPECT_EQ(to_value(std::vector(all.begin() + static_cast<ptrdiff_t>(launched_before), all.end())),
                *launched);
    }
    if (const Value* exec = c.find("exec")) {
      // Not before the host's loop has ended and it has cleaned up.
      EXPECT_TRUE(plugged.host->exit_requested());
      EXPECT_TRUE(plugged.desktop->execs().empty());
      // Plays the host's part after its loop; the hook finds the flag set by process.restart and
      // calls exec.
      plugged.plugins.after_exit();
      const ExecCall expected{std::string(exec->find("program")->as_string()),
                              *read_value<std::vector<std::string>>(*exec->find("arguments"))};
      EXPECT_EQ(plugged.desktop->execs(), std::vector{expected});
    }
  }
}

// Also checks that building the store plug-in registered its shared state, and that the exit hooks
// are harmless in an ordinary exit.
TEST(PluginBuilder, KeepsThePluginsInTheirOrder) {
  Plugged plugged;
  EXPECT_EQ(plugged.plugins.names(),
            (std::vector<std::string>{"clipboard", "dialog", "opener", "process", "store",
                                      "window-state"}));
  EXPECT_NE(plugged.app.state<Stores>(), nullptr);
  // Nothing was asked to restart.
  plugged.plugins.after_exit();
  EXPECT_TRUE(plugged.desktop->execs().empty());
  // The statement runs in a child process, so the abort ends that child and not the test.
  EXPECT_DEATH(plugged.plugins.add({"dialog", {}, {}}), "plug-in dialog added twice");
}

// The program's queue, from --dialog-answers: answers in order, then a refusal.
TEST(DialogAnswers, ComeFromTheSwitchesFileOnlyWithAutomation) {
  const vc::testing::TempDir root;
  const auto file = root.write("answers.json", R"(["/a/talk.mp4", ["/a/1.wav", "/a/2.wav"], null])");
  // No file and no automation is no error: the result is a null queue, with which the dialog
  // plug-in shows its dialogs as usual.
  EXPECT_EQ(dialog_answers_from_switches(false, std::nullopt), nullptr);
  EXPECT_EQ(dialog_answers_from_switches(false, file).error(), "--dialog-answers needs --automation");
  auto answers = dialog_answers_from_switches(true, file);
  ASSERT_TRUE(answers) << answers.error();
  using Taken = std::expected<DialogAnswer, std::string>;
  // A bare string in the file becomes a list of one path, the same shape a desktop's answer has.
  EXPECT_EQ((*answers)->take(), Taken(std::vector<std::string>{"/a/talk.mp4"}));
  EXPECT_EQ((*answers)->take(), Taken(std::vector<std::string>{"/a/1.wav", "/a/2.wav"}));
  // A null in the file is taken as an empty answer, a cancelled dialog; it is an entry of the
  // queue and differs from the refusal once the queue has run out.
  EXPECT_EQ((*answers)->take(), Taken(DialogAnswer()));
  EXPECT_EQ((*answers)->take().error(), "no dialog answer is left");

  // Through the dialog plug-in, with no dialog ever shown.
  auto host = std::make_shared<FakeHost>();
  auto desktop = std::make_shared<FakeDesktop>();
  CommandTable commands;
  // The file is read anew, because the queue above has been emptied.
  PluginBuilder(root.path()).add(dialog_plugin(desktop, *dialog_answers_from_switches(true, file)))
      .register_commands(commands);
  const auto invoke = [&](std::string name, std::string args) {
    auto outcome = host->invoke(commands, std::move(name), std::move(args));
    return host->await(outcome);
  };
  // The same three answers now pass through the reply rules: one path as a string, a list because
  // `multiple` is set, then null for the cancel. The fourth call finds the queue empty and is
  // rejected.
  EXPECT_EQ(invoke("dialog.open", "{}"), InvokeOutcome("\"/a/talk.mp4\""));
  EXPECT_EQ(invoke("dialog.open", R"({"multiple":true})"), InvokeOutcome(R"(["/a/1.wav","/a/2.wav"])"));
  EXPECT_EQ(invoke("dialog.save", "{}"), InvokeOutcome("null"));
  EXPECT_EQ(invoke("dialog.save", "{}"), InvokeOutcome(std::unexpected(std::string("no dialog answer is left"))));
  EXPECT_TRUE(desktop->dialogs().empty());

  // Messages name the file, never what it holds.
  const struct {
    std::string_view content;
    std::string_view error;
  } kRefused[] = {
      {R"({"path": "/secret/a.mp4"})",
       "dialog answers bad.json must be a JSON list of paths, lists of paths or nulls"},
      {R"(["/secret/a.mp4", 7])",
       "dialog answers bad.json must be a JSON list of paths, lists of paths or nulls"},
      {R"([["/secret/a.mp4", false]])",
       "dialog answers bad.json must be a JSON list of paths, lists of paths or nulls"},
      {R"(["/secret/a.mp4")", "dialog answers bad.json: EOF while parsing a list at line 1 column 16"},
  };
  // The first three have the wrong shape at the top, in an item and in a nested list. The last is
  // cut off after 16 characters, hence column 16. Comparing the whole message proves that no path
  // from the content got into it.
  for (const auto& refused : kRefused) {
    SCOPED_TRACE(refused.content);
    EXPECT_EQ(dialog_answers_from_switches(true, root.write("bad.json", refused.content)).error(),
              refused.error);
  }
  // The message gives the file's name without its folder.
  EXPECT_EQ(dialog_answers_from_switches(true, root / "missing.json").error(),
            "could not read dialog answers missing.json: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vc::host
