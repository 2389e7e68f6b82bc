/*
 * Checks the command table at two levels. The type tests call read_arg directly and compare either
 * the value written back as JSON or the refusal text. The table tests register rows through
 * add_shell_commands, invoke them on the fake host and compare whole answers, so reading, run
 * mode, body and failure text are covered together. The same two bodies are used in every run
 * mode, which makes a difference between modes show up as a failed case.
 */
#include "shell/commands/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "shell/commands/commands_testing.h"

namespace vc::commands {
namespace {

// What one argument of each type reads as: its JSON text, or the refusal.
template <class T>
std::string read_as(std::string_view args_json) {
  // Text that does not parse gives a word no case expects, so a typing mistake in a case's JSON
  // fails its comparison instead of passing as a refusal.
  auto args = parse_value(args_json);
  if (!args) return "unparsable";
  auto value = read_arg<T>(*args, "cmd", "v");
  if (!value) return value.error();
  // read_arg stores exactly a T in the std::any, and any_cast needs that same type or it throws.
  // With T an optional, the std::any holds the optional itself, so an absent value prints as null.
  return to_json_text(std::any_cast<const T&>(*value));
}

// Every read_as<T> has the same signature whatever T is, so a plain function pointer lets one
// array hold cases of different argument types. The views point at string literals and stay valid
// for the whole run.
struct TypeCase {
  std::string_view args;
  std::string (*read)(std::string_view);
  std::string_view expected;
};

// The integer cases sit on the edges of their ranges: for uint32_t, 4294967295 reads and
// 4294967296 is refused, and for int64_t the lowest value reads while 9223372036854775808, one
// above the highest, is refused. A number out of range is an "invalid value", a wrong kind of JSON
// an "invalid type".
TEST(CommandArgs, EachTypeReadsItsJsonAndRefusesTheRest) {
  using TextMap = std::map<std::string, std::string, std::less<>>;
  // Shared start of the refusals, kept out of the table and put in front of the expected text by
  // the loop below.
  const std::string bad = "invalid args `v` for command `cmd`: ";
  const TypeCase cases[] = {
      {R"({"v":"a"})", &read_as<std::string>, R"("a")"},
      {R"({"v":1})", &read_as<std::string>, "invalid type: integer `1`, expected a string"},
      {R"({})", &read_as<std::string>, "command cmd missing required key v"},
      {R"({"v":null})", &read_as<std::optional<std::string>>, "null"},
      {R"({})", &read_as<std::optional<std::string>>, "null"},
      {R"({"v":"b"})", &read_as<std::optional<std::string>>, R"("b")"},
      {R"({"v":true})", &read_as<bool>, "true"},
      {R"({"v":"yes"})", &read_as<bool>, R"(invalid type: string "yes", expected a boolean)"},
      {R"({"v":18446744073709551615})", &read_as<uint64_t>, "18446744073709551615"},
      {R"({"v":-1})", &read_as<uint64_t>, "invalid value: integer `-1`, expected u64"},
      {R"({"v":1.5})", &read_as<uint64_t>, "invalid type: floating point `1.5`, expected u64"},
      {R"({"v":0})", &read_as<uint32_t>, "0"},
      {R"({"v":4294967295})", &read_as<uint32_t>, "4294967295"},
      {R"({"v":4294967296})", &read_as<uint32_t>,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"v":-1})", &read_as<uint32_t>, "invalid value: integer `-1`, expected u32"},
      {R"({})", &read_as<std::optional<uint64_t>>, "null"},
      {R"({"v":-9223372036854775808})", &read_as<int64_t>, "-9223372036854775808"},
      {R"({"v":9223372036854775808})", &read_as<int64_t>,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"v":-2.5})", &read_as<double>, "-2.5"},
      {R"({"v":[1,-2]})", &read_as<std::vector<int64_t>>, "[1,-2]"},
      {R"({"v":[1,"x"]})", &read_as<std::vector<int64_t>>,
       R"(invalid type: string "x", expected i64)"},
      {R"({"v":{"b":false,"a":true}})", &read_as<std::map<std::string, bool>>,
       R"({"a":true,"b":false})"},
      {R"({"v":{"a":1}})", &read_as<std::map<std::string, bool>>,
       "invalid type: integer `1`, expected a boolean"},
      {R"({"v":[]})", &read_as<std::map<std::string, bool>>,
       "invalid type: sequence, expected a map"},
      {R"({"v":{"k":"t"}})", &read_as<TextMap>, R"({"k":"t"})"},
      {R"({"v":{"k":null}})", &read_as<TextMap>, "invalid type: null, expected a string"},
  };
  for (const TypeCase& c : cases) {
    std::string expected(c.expected);
    // Tells a shortened refusal from a JSON result. JSON results in the table start with a quote,
    // a digit, a sign, a bracket or a word such as null, so the leading "invalid" is enough to
    // separate them.
    const bool refused = expected.starts_with("invalid") && !expected.starts_with("invalid args");
    if (refused) expected = bad + expected;
    // The missing key text starts with "command " and needs the prefix too. The two steps cannot
    // both apply, because text that already got the prefix starts with "invalid args". For an
    // empty object the full text becomes "invalid args `v` for command `cmd`: command cmd missing
    // required key v".
    if (expected.starts_with("command ")) expected = bad + expected;
    EXPECT_EQ(c.read(c.args), expected) << c.args;
  }
}

// read_arg asks whether the arguments are a bytes payload before it treats a missing key as none.
// Without that order an optional argument could read as none here and the body would run on a
// payload it cannot use.
TEST(CommandArgs, ABytesPayloadIsRefusedAtTheFirstArgumentEvenWhenOptional) {
  auto value = read_arg<std::optional<std::string>>(host::bytes_payload_args(), "cmd", "v");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), host::bytes_payload_refusal("cmd", "v"));
}

// Rows of every run mode, read in order, and bodies that throw.
std::vector<ShellCommand> test_rows() {
  // Arguments are fetched by their position in the row, and the type given to get must be the
  // row's type or any_cast throws. With a = "x" and b = 2 the answer is the JSON string "x2".
  const auto echo = [](const CommandCall& call) {
    return json_answer(call.args.get<std::string>(0) + std::to_string(call.args.get<uint64_t>(1)));
  };
  // The return type has to be spelled out: the body only throws, so it would be deduced as void
  // and the lambda would not convert to a CommandBody.
  const auto thrower = [](const CommandCall&) -> host::InvokeAnswer {
    throw std::runtime_error("boom");
  };
  const std::vector<ArgSpec> args = {arg<std::string>("a"), arg<uint64_t>("b")};
  return {
      {"main_echo", args, RunMode::MainThread, echo},
      {"task_echo", args, RunMode::Task, echo},
      {"pool_echo", args, RunMode::TaskPool, echo},
      {"main_throw", {}, RunMode::MainThread, thrower},
      {"task_throw", {}, RunMode::Task, thrower},
      {"pool_throw", {}, RunMode::TaskPool, thrower},
  };
}

TEST(CommandTable, EveryRunModeReadsInOrderAnswersAndTurnsAThrowIntoItsFailure) {
  ShellFixture f;
  host::CommandTable table;
  // The rows may be a temporary because the table keeps copies. The pools belong to the fixture,
  // which is declared before the table and so is destroyed after it.
  add_shell_commands(table, test_rows(), f.app, *f.shell.pools);
  const auto invoke = [&](std::string name, std::string args) {
    auto answer = f.host->invoke_answer(table, std::move(name), std::move(args));
    return f.host->await(answer);
  };
  const struct {
    std::string name;
    std::string args;
    host::InvokeAnswer expected;
  } cases[] = {
      {"main_echo", R"({"a":"x","b":2})", resolved(R"("x2")")},
      {"task_echo", R"({"a":"x","b":2})", resolved(R"("x2")")},
      {"pool_echo", R"({"a":"x","b":2})", resolved(R"("x2")")},
      // The first bad argument in the row's order is the one named.
      {"pool_echo", R"({"a":1,"b":-1})",
       rejected("invalid args `a` for command `pool_echo`: invalid type: integer `1`, expected a "
                "string")},
      {"task_echo", R"({"a":"x"})",
       rejected(
           "invalid args `b` for command `task_echo`: command task_echo missing required key b")},
      {"main_throw", "{}", rejected("main_throw task failed: boom")},
      {"task_throw", "{}", rejected("task_throw task failed: boom")},
      {"pool_throw", "{}", rejected("pool_throw task failed: boom")},
      {"Main_echo", "{}", rejected("command Main_echo not found")},
  };
  // Expected texts carry the row's own name, so a failure reported under another command's name is
  // caught as well. The last case differs from a real row only in one capital letter and must not
  // be found.
  for (const auto& c : cases) EXPECT_EQ(invoke(c.name, c.args), c.expected) << c.name << c.args;

  // Both arguments are unusable in a bytes payload, and the refusal must name "a", the first in
  // the row, in each run mode.
  for (std::string name : {"main_echo", "task_echo", "pool_echo"}) {
    auto answer = f.host->invoke_bytes(table, name);
    EXPECT_EQ(f.host->await(answer), rejected(host::bytes_payload_refusal(name, "a")));
  }
}

}  // namespace
}  // namespace vc::commands
