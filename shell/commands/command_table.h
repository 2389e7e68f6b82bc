// The shell's named commands as one table of data. A row names the command,
// its arguments in the order they are read (key and type), how it runs and
// its body:
//
//   {"set_ui_theme", {arg<std::string>("theme")}, RunMode::MainThread, &set_ui_theme}
//
// An argument's type is the C++ type its JSON is read as through core/json:
// std::string, std::optional<T> (null and an absent key both give none),
// bool, uint64_t, uint32_t, int64_t, double, std::vector<T>, maps of text to
// bool or text, host::ChannelHandle. The first argument that does not read
// rejects the invoke with the host's text, and the body does not run.
//
// Run modes: MainThread runs inside the dispatch; Task on the task pool;
// TaskPool reads its arguments on the task pool and runs its body on the
// blocking pool. An exception leaving a body becomes the command's failure,
// "<command> task failed: <what>", never a lost invoke. Work a body leaves in
// `after_answer` starts on the blocking pool once its answer is given, so that
// what it sends the page arrives after the answer.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/codec.h"
#include "shell/host/app.h"
#include "shell/host/commands.h"
#include "shell/host/pools.h"

namespace vc::commands {

enum class RunMode : uint8_t { MainThread, Task, TaskPool };

using ArgReader = std::expected<std::any, std::string> (*)(const Value& args,
                                                           std::string_view command,
                                                           std::string_view key);

struct ArgSpec {
  std::string_view key;
  ArgReader read;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
std::expected<std::any, std::string> read_arg(const Value& args, std::string_view command,
                                              std::string_view key) {
  if constexpr (IsOptional<T>::value) {
    const bool absent = !host::is_bytes_payload(args) && args.is_object() && !args.find(key);
    if (absent) return std::any(T{});
  }
  auto value = host::command_arg<T>(args, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::any(std::move(*value));
}

template <class T>
constexpr ArgSpec arg(std::string_view key) {
  return {key, &read_arg<T>};
}

// The arguments of one invoke, read in the row's order.
class CommandArgs {
 public:
  explicit CommandArgs(std::vector<std::any> values) : values_(std::move(values)) {}
  // The argument at `index` of the row, as the row's type.
  template <class T>
  const T& get(size_t index) const {
    return std::any_cast<const T&>(values_.at(index));
  }

 private:
  std::vector<std::any> values_;
};

struct CommandCall {
  const host::AppHandle& app;
  const CommandArgs& args;
  std::vector<host::Job>& after_answer;  // not awaited
};

using CommandBody = std::function<host::InvokeAnswer(const CommandCall&)>;

struct ShellCommand {
  std::string_view name;
  std::vector<ArgSpec> args;
  RunMode mode = RunMode::MainThread;
  CommandBody body;
};

// Answers a body gives.
host::InvokeAnswer null_answer();
// Null, or the rejection's text.
host::InvokeAnswer answer_of(const std::expected<void, std::string>& done);
template <class T>
host::InvokeAnswer json_answer(const T& value) {
  return host::InvokeOutcome(to_json_text(value));
}

// Gives the answer to the resolver.
void give_answer(const host::Resolver& resolver, host::InvokeAnswer answer);

// The row's arguments from the invoke's, or the host's text for the first
// that does not read.
[[nodiscard]] std::expected<CommandArgs, std::string> read_command_args(const ShellCommand& row,
                                                                        const Value& args);

// One invoke of `row`, in its run mode.
void dispatch_shell_command(std::shared_ptr<const ShellCommand> row, const host::AppHandle& app,
                            host::HostPools& pools, const Value& args, host::Resolver resolver);

// Adds every row to the host's table; the rows are copied, `pools` must
// outlive the table.
void add_shell_commands(host::CommandTable& table, const std::vector<ShellCommand>& rows,
                        const host::AppHandle& app, host::HostPools& pools);

}  // namespace vc::commands
