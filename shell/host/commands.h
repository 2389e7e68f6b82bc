// Named commands from the page: one handler receives the name, the JSON
// arguments and a resolver, which answers once, from any thread, with a value,
// with ready JSON text, with raw bytes, or with a rejection: a text, or JSON
// text the page receives parsed. A command without a handler is rejected.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/json/codec.h"
#include "core/json/node.h"
#include "shell/host/channel.h"

namespace vc::host {

// The answer of one invoke: the reply's JSON text, or the rejection's text.
using InvokeOutcome = std::expected<std::string, std::string>;
// A reply the page receives as an ArrayBuffer.
struct RawReply {
  std::vector<uint8_t> bytes;
  bool operator==(const RawReply&) const = default;
};
// A rejection whose reason the page receives as the parsed value.
struct JsonRejection {
  std::string json_text;
  bool operator==(const JsonRejection&) const = default;
};
using InvokeAnswer = std::variant<InvokeOutcome, RawReply, JsonRejection>;
// The answer as an outcome: a raw reply's bytes as the text, a JSON
// rejection's text as the rejection's.
InvokeOutcome outcome_of(InvokeAnswer answer);

class Resolver {
 public:
  // `answer` runs once, with the first answer given; a resolver dropped
  // unanswered rejects with "command <name> gave no answer".
  Resolver(std::string command, std::function<void(InvokeAnswer)> answer,
           std::string window = {});

  void resolve(const Value& value) const;
  void resolve_json(std::string json_text) const;
  void resolve_bytes(std::vector<uint8_t> bytes) const;
  void reject(std::string text) const;
  void reject_json(std::string json_text) const;
  // The label of the window whose page invoked, when a window did.
  const std::string& window() const;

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
  // "invalid args" text. The channels the arguments name belong to `page`.
  void dispatch(std::string_view name, std::string_view args_json, Resolver resolver,
                std::optional<PageKey> page = std::nullopt) const;
  // An invoke whose arguments were raw bytes: the command runs with
  // bytes_payload_args(), so that each argument it reads is refused.
  void dispatch_bytes(std::string_view name, Resolver resolver) const;

 private:
  std::map<std::string, CommandFunction, std::less<>> functions_;
};

// The arguments of an invoke that carried raw bytes, told apart by identity.
const Value& bytes_payload_args();
inline bool is_bytes_payload(const Value& args) { return &args == &bytes_payload_args(); }

// The argument `key` of `command` read as T, or the host's refusal text
// "invalid args `<key>` for command `<command>`: <error>", where a missing key's
// error is "command <command> missing required key <key>" and a bytes
// payload's is bytes_payload_text. A ChannelHandle is read from a channel
// reference.
template <class T>
[[nodiscard]] std::expected<T, std::string> command_arg(const Value& args, std::string_view command,
                                                        std::string_view key);

std::string missing_key_refusal(std::string_view command, std::string_view key);
std::string invalid_arg_refusal(std::string_view command, std::string_view key,
                                const JsonError& error);
std::string bytes_payload_refusal(std::string_view command, std::string_view key);

template <class T>
std::expected<T, std::string> command_arg(const Value& args, std::string_view command,
                                          std::string_view key) {
  if (is_bytes_payload(args)) return std::unexpected(bytes_payload_refusal(command, key));
  const Value* found = args.is_object() ? args.find(key) : nullptr;
  if (found == nullptr) return std::unexpected(missing_key_refusal(command, key));
  if constexpr (std::is_same_v<T, ChannelHandle>) {
    return ChannelRegistry::instance().read_argument(*found, command, key);
  } else {
    auto value = read_value<T>(*found);
    if (!value) return std::unexpected(invalid_arg_refusal(command, key, value.error()));
    return std::move(*value);
  }
}

}  // namespace vc::host
