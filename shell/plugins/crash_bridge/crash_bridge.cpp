/*
 * Turns the page's two crash commands into calls on the telemetry code. Each handler reads its
 * arguments one by one, rejects with the first refusal it meets, checks the sizes last and
 * resolves with null once the call is accepted. Breadcrumbs are not counted, while envelopes go
 * through a counter that crash_bridge_plugin creates and its handler keeps alive. A dropped
 * envelope still resolves with null, so the page cannot tell it from a written one.
 */
#include "shell/plugins/crash_bridge/crash_bridge.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "core/ipc/request.h"
#include "shell/observe/telemetry.h"

namespace vc::host {
namespace {

using observe::Level;

// The arguments' refusal, or none when they are within their sizes.
std::optional<std::string> size_refusal(const Value& args, std::string_view command,
                                        const std::string& message) {
  // The limit itself is allowed: 8192 bytes pass and 8193 are refused. The message goes first, so
  // a message that breaks both limits is reported under its own name.
  if (message.size() > kPageMessageBytes) {
    return invalid_args_text(
        "message", command,
        fmt::format("message of {} bytes is over {}", message.size(), kPageMessageBytes));
  }
  // Measured on the arguments written back as JSON, so keys the command does not read count as
  // well.
  if (const size_t bytes = to_json_text(args).size(); bytes > kPageArgsBytes) {
    return invalid_args_text("args", command,
                             fmt::format("payload of {} bytes is over {}", bytes, kPageArgsBytes));
  }
  return std::nullopt;
}

// The optional object `key`, an empty object when absent.
std::expected<Value, std::string> object_arg(const Value& args, std::string_view command,
                                             std::string_view key) {
  if (args.find(key) == nullptr) return Value::object();
  auto value = command_arg<Value>(args, command, key);
  // A failed read falls through to the return below with its own error; only a value that was read
  // can fail for not being an object.
  if (value && !value->is_object()) {
    return std::unexpected(
        invalid_args_text(key, command, fmt::format("{} must be an object", key)));
  }
  return value;
}

// The optional "tags", an object of texts.
std::expected<observe::Tags, std::string> tags_arg(const Value& args, std::string_view command) {
  auto given = object_arg(args, command, "tags");
  if (!given) return std::unexpected(std::move(given.error()));
  observe::Tags tags;
  for (const auto& member : given->members()) {
    // One tag that is not a string refuses the whole call; numbers are not turned into text.
    if (member.value.kind() != NodeKind::String) {
      return std::unexpected(invalid_args_text(
          "tags", command, fmt::format("tag {} must be a string", member.key.view())));
    }
    tags.emplace(std::string(member.key.view()), std::string(member.value.as_string()));
  }
  return tags;
}

void breadcrumb(const Value& args, Resolver resolver) {
  constexpr std::string_view kCommand = "crash.breadcrumb";
  auto category = command_arg<std::string>(args, kCommand, "category");
  if (!category) return resolver.reject(std::move(category.error()));
  auto level = command_arg<Level>(args, kCommand, "level");
  if (!level) return resolver.reject(std::move(level.error()));
  auto message = command_arg<std::string>(args, kCommand, "message");
  if (!message) return resolver.reject(std::move(message.error()));
  auto data = object_arg(args, kCommand, "data");
  if (!data) return resolver.reject(std::move(data.error()));
  // Must stay ahead of the moves in the next step, as it still reads the message.
  if (auto refusal = size_refusal(args, kCommand, *message)) return resolver.reject(*refusal);
  observe::record_breadcrumb({std::move(*category), *level, std::move(*message), std::move(*data)});
  resolver.resolve(Value(nullptr));
}

void envelope(const Value& args, Resolver resolver, std::atomic<size_t>& written) {
  constexpr std::string_view kCommand = "crash.envelope";
  auto level = command_arg<Level>(args, kCommand, "level");
  if (!level) return resolver.reject(std::move(level.error()));
  auto message = command_arg<std::string>(args, kCommand, "message");
  if (!message) return resolver.reject(std::move(message.error()));
  auto tags = tags_arg(args, kCommand);
  if (!tags) return resolver.reject(std::move(tags.error()));
  auto extras = object_arg(args, kCommand, "extras");
  if (!extras) return resolver.reject(std::move(extras.error()));
  if (auto refusal = size_refusal(args, kCommand, *message)) return resolver.reject(*refusal);
  // fetch_add returns the count before this call, so the first envelope is number 1. Each call
  // gets its own number even when calls overlap. Refused envelopes have returned by now and use up
  // none of the allowance.
  const size_t number = written.fetch_add(1) + 1;
  if (number <= kPageReportsPerRun) {
    (void)observe::capture(*level, std::move(*message), std::move(*tags), std::move(*extras));
  } else if (number == kPageReportsPerRun + 1) {
    // With a limit of 20, envelope 21 prints this line and 22 onwards are dropped silently.
    std::fputs("[telemetry] too many page reports this run; dropping the rest\n", stderr);
  }
  resolver.resolve(Value(nullptr));
}

}  // namespace

Plugin crash_bridge_plugin() {
  // Shared, because the handler outlives this function and an atomic cannot be copied into it;
  // copies of the handler still count together. Another call of this function starts again from
  // zero.
  auto written = std::make_shared<std::atomic<size_t>>(0);
  return {"crash",
          {{"breadcrumb", &breadcrumb},
           {"envelope",
            [written](const Value& args, Resolver resolver) {
              envelope(args, std::move(resolver), *written);
            }}},
          {}};
}

}  // namespace vc::host
