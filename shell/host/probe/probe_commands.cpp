#include "shell/host/probe/probe_commands.h"

#include "core/json/writer.h"

namespace vc::host {

CommandTable probe_commands(const AppHandle& app, WorkerPool& pool) {
  CommandTable commands;
  commands.add("echo", [](const Value& args, Resolver resolver) {
    const Value* value = args.is_object() ? args.find("value") : nullptr;
    if (value == nullptr) return resolver.reject(missing_key_refusal("echo", "value"));
    resolver.resolve(*value);
  });
  commands.add("echo_json", [](const Value& args, Resolver resolver) {
    auto text = command_arg<std::string>(args, "echo_json", "text");
    if (!text) return resolver.reject(std::move(text.error()));
    resolver.resolve_json(std::move(*text));
  });
  commands.add("fail", [](const Value& args, Resolver resolver) {
    auto message = command_arg<std::string>(args, "fail", "message");
    if (!message) return resolver.reject(std::move(message.error()));
    resolver.reject(std::move(*message));
  });
  commands.add("burst", [app, &pool](const Value& args, Resolver resolver) {
    auto event = command_arg<std::string>(args, "burst", "event");
    if (!event) return resolver.reject(std::move(event.error()));
    auto count = command_arg<uint32_t>(args, "burst", "count");
    if (!count) return resolver.reject(std::move(count.error()));
    pool.spawn([app, event = std::move(*event), count = *count, resolver = std::move(resolver)] {
      for (uint32_t n = 0; n < count; ++n) {
        std::string payload;
        JsonWriter writer(payload);
        writer.begin_object();
        writer.key("n");
        writer.integer(n);
        writer.key("text");
        writer.string(kBurstText);
        writer.end_object();
        app.emit(event, std::move(payload));
      }
      resolver.resolve(Value(nullptr));
    });
  });
  return commands;
}

}  // namespace vc::host
