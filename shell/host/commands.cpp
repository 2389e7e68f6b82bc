/*
 * Routes a named command to its handler and sees that the invoke is answered once. CommandTable
 * looks up the name, parses the arguments, binds the channels in them to the page and calls the
 * handler with a Resolver. Copies of a Resolver share one Slot, which passes on the first answer
 * and drops later ones; when the last copy goes without an answer, the Slot rejects by itself.
 */
#include "shell/host/commands.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "core/ipc/request.h"
#include "core/json/writer.h"

namespace vc::host {

// Raw bytes and JSON text come out alike, so a caller that must tell them apart needs the
// InvokeAnswer itself.
InvokeOutcome outcome_of(InvokeAnswer answer) {
  if (auto* raw = std::get_if<RawReply>(&answer)) {
    return std::string(raw->bytes.begin(), raw->bytes.end());
  }
  if (auto* rejection = std::get_if<JsonRejection>(&answer)) {
    return std::unexpected(std::move(rejection->json_text));
  }
  return std::get<InvokeOutcome>(std::move(answer));
}

struct Resolver::Slot {
  std::string command;
  std::function<void(InvokeAnswer)> answer;
  std::string window;
  std::once_flag once;

  void give(InvokeAnswer outcome) {
    // When several threads answer at once, one gets through; the others wait for it to finish,
    // then do nothing.
    std::call_once(once, [&] { answer(std::move(outcome)); });
  }
  ~Slot() {
    give(InvokeOutcome(std::unexpected(fmt::format("command {} gave no answer", command))));
  }
};

Resolver::Resolver(std::string command, std::function<void(InvokeAnswer)> answer,
                   std::string window)
    : slot_(std::make_shared<Slot>(std::move(command), std::move(answer), std::move(window))) {}

void Resolver::resolve(const Value& value) const {
  std::string text;
  JsonWriter writer(text);
  write_node(writer, value);
  slot_->give(InvokeOutcome(std::move(text)));
}

void Resolver::resolve_json(std::string json_text) const {
  slot_->give(InvokeOutcome(std::move(json_text)));
}

void Resolver::resolve_bytes(std::vector<uint8_t> bytes) const {
  slot_->give(RawReply{std::move(bytes)});
}

void Resolver::reject(std::string text) const {
  slot_->give(InvokeOutcome(std::unexpected(std::move(text))));
}

void Resolver::reject_json(std::string json_text) const {
  slot_->give(JsonRejection{std::move(json_text)});
}

const std::string& Resolver::window() const {
  return slot_->window;
}

// A second add under the same name replaces the handler.
void CommandTable::add(std::string name, CommandFunction function) {
  functions_.insert_or_assign(std::move(name), std::move(function));
}

// The name is checked before the arguments, so an unknown command with broken JSON is reported as
// not found.
void CommandTable::dispatch(std::string_view name, std::string_view args_json, Resolver resolver,
                            std::optional<PageKey> page) const {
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
  // Bound before the handler runs, so that close_page reaches these channels even while the
  // handler is sending.
  if (page) ChannelRegistry::instance().bind_named(*args, *page);
  // The parsed arguments end with this call, so a handler that answers later must not keep a
  // reference to them.
  found->second(*args, std::move(resolver));
}

void CommandTable::dispatch_bytes(std::string_view name, Resolver resolver) const {
  const auto found = functions_.find(name);
  if (found == functions_.end()) return resolver.reject(fmt::format("command {} not found", name));
  found->second(bytes_payload_args(), std::move(resolver));
}

const Value& bytes_payload_args() {
  // One object for the whole process, as is_bytes_payload compares addresses: a null parsed from
  // JSON is another object, and so is a copy of this one.
  static const Value args(nullptr);
  return args;
}

std::string bytes_payload_refusal(std::string_view command, std::string_view key) {
  return invalid_args_text(key, command, bytes_payload_text(command, key));
}

std::string missing_key_refusal(std::string_view command, std::string_view key) {
  return invalid_args_text(key, command, missing_argument_text(command, key));
}

std::string invalid_arg_refusal(std::string_view command, std::string_view key,
                                const JsonError& error) {
  return invalid_args_text(key, command, error.text());
}

}  // namespace vc::host
