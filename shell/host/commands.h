// Named commands from the page: one handler receives the name, the JSON
// arguments and a resolver, which answers once, from any thread, with a value,
// with ready JSON text or with a rejection text. A command without a handler
// is rejected.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/codec.h"
#include "core/json/node.h"

namespace vc::host {

// The answer of one invoke: the reply's JSON text, or the rejection's text.
using InvokeOutcome = std::expected<std::string, std::string>;

class Resolver {
 public:
  // `answer` runs once, with the first answer given; a resolver dropped
  // unanswered rejects with "command <name> gave no answer".
  Resolver(std::string command, std::function<void(InvokeOutcome)> answer);

  void resolve(const Value& value) const;
  void resolve_json(std::string json_text) const;
  void reject(std::string text) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

using CommandFunction = std::function<void(const Value& args, Resolver resolver)>;

class CommandTable {
 public:
  void add(std::string name, CommandFunction function);
  // Parses the arguments' JSON text and runs the command; an unknown name
  // gets "command <name> not found", unparsable arguments the host's
  // "invalid args" text.
  void dispatch(std::string_view name, std::string_view args_json, Resolver resolver) const;

 private:
  std::map<std::string, CommandFunction, std::less<>> functions_;
};

// The argument `key` of `command` read as T, or the host's refusal text
// "invalid args `<key>` for command `<command>`: <error>", where a missing key's
// error is "command <command> missing required key <key>".
template <class T>
[[nodiscard]] std::expected<T, std::string> command_arg(const Value& args, std::string_view command,
                                                        std::string_view key);

std::string missing_key_refusal(std::string_view command, std::string_view key);
std::string invalid_arg_refusal(std::string_view command, std::string_view key,
                                const JsonError& error);

template <class T>
std::expected<T, std::string> command_arg(const Value& args, std::string_view command,
                                          std::string_view key) {
  const Value* found = args.is_object() ? args.find(key) : nullptr;
  if (found == nullptr) return std::unexpected(missing_key_refusal(command, key));
  auto value = read_value<T>(*found);
  if (!value) return std::unexpected(invalid_arg_refusal(command, key, value.error()));
  return std::move(*value);
}

}  // namespace vc::host
