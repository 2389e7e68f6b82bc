#include "shell/host/commands.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "core/ipc/request.h"
#include "core/json/writer.h"

namespace vc::host {

struct Resolver::Slot {
  std::string command;
  std::function<void(InvokeOutcome)> answer;
  std::once_flag once;

  void give(InvokeOutcome outcome) {
    std::call_once(once, [&] { answer(std::move(outcome)); });
  }
  ~Slot() { give(std::unexpected(fmt::format("command {} gave no answer", command))); }
};

Resolver::Resolver(std::string command, std::function<void(InvokeOutcome)> answer)
    : slot_(std::make_shared<Slot>(std::move(command), std::move(answer))) {}

void Resolver::resolve(const Value& value) const {
  std::string text;
  JsonWriter writer(text);
  write_node(writer, value);
  slot_->give(std::move(text));
}

void Resolver::resolve_json(std::string json_text) const {
  slot_->give(std::move(json_text));
}

void Resolver::reject(std::string text) const {
  slot_->give(std::unexpected(std::move(text)));
}

void CommandTable::add(std::string name, CommandFunction function) {
  functions_.insert_or_assign(std::move(name), std::move(function));
}

void CommandTable::dispatch(std::string_view name, std::string_view args_json,
                            Resolver resolver) const {
  const auto found = functions_.find(name);
  if (found == functions_.end()) {
    resolver.reject(fmt::format("command {} not found", name));
    return;
  }
  auto args = parse_value(args_json);
  if (!args) {
    resolver.reject(invalid_args_text("args", name, args.error().text()));
    return;
  }
  found->second(*args, std::move(resolver));
}

std::string missing_key_refusal(std::string_view command, std::string_view key) {
  return invalid_args_text(key, command, missing_argument_text(command, key));
}

std::string invalid_arg_refusal(std::string_view command, std::string_view key,
                                const JsonError& error) {
  return invalid_args_text(key, command, error.text());
}

}  // namespace vc::host
