/*
 * Turns the arguments of two host commands, ipc and launcher_frames, from a JSON value tree into
 * typed requests, or into the refusal text the host would give. Each invoke decoder looks up its
 * one argument, passes it to an inner decoder that knows nothing of the command, and wraps any
 * failure once with the key and command name. The text builders are shared, so a missing argument
 * and a malformed one are worded alike.
 */
#include "core/ipc/request.h"

#include <fmt/format.h>

#include <span>
#include <utility>

#include "core/ipc/op_reader.h"

namespace vc {
namespace {

constexpr std::string_view kIpcCommand = "ipc";
constexpr std::string_view kRequestKey = "request";
constexpr std::string_view kLauncherFramesCommand = "launcher_frames";
constexpr std::string_view kFramesKey = "frames";

// A LauncherFrameRef: the record, except that an array longer than three is
// refused, after its three fields have read, with the host reader's own text.
struct LauncherFrameRefCodec {
  static constexpr size_t kFields = 3;

  // Objects, arrays of up to three and values of other types go to the plain record codec
  // unchanged; only longer arrays take the path below.
  [[nodiscard]] static std::expected<LauncherFrameRef, JsonError> read(const Value& node) {
    if (!node.is_array() || node.elements().size() <= kFields) {
      return JsonCodec<LauncherFrameRef>::read(node);
    }
    // The first three elements are read before the length is judged, so in an array of four with a
    // bad first element the refusal is about that element, not the length.
    const auto fields = std::span(node.elements()).first(kFields);
    auto ref = read_record_elements<LauncherFrameRef>(fields, record_desc<LauncherFrameRef>(),
                                                      JsonCodec<LauncherFrameRef>::what());
    if (!ref) return ref;
    return std::unexpected(invalid_length(node.elements().size(), "fewer elements in array"));
  }
};

// The invoke's argument under key, or nullptr.
const Value* argument(const Value& arguments, std::string_view key) {
  // Arguments that aren't an object give nullptr as well, so they are refused as a missing key.
  return arguments.is_object() ? arguments.find(key) : nullptr;
}

}  // namespace

std::expected<IpcRequest, std::string> decode_ipc_request(const Value& request) {
  if (!request.is_object()) {
    return std::unexpected(invalid_type(found_of(request), "struct IpcRequest").message);
  }
  const Value* id_value = request.find("id");
  if (id_value == nullptr) return std::unexpected(missing_field("id").message);
  auto id = JsonCodec<uint64_t>::read(*id_value);
  if (!id) return std::unexpected(std::move(id.error().message));
  // Gets the whole request, not a nested value, because the operation's fields sit beside "id".
  auto op = deserialize_op(request);
  if (!op) return std::unexpected(std::move(op.error().message));
  // Built in the result: each move of an Op is a call through its table.
  return std::expected<IpcRequest, std::string>(std::in_place, *id, std::move(*op));
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::expected<IpcRequest, std::string> decode_ipc_invoke(const Value& arguments) {
  // Adds the host's prefix. The inner decoder's messages arrive without it, so each failure must
  // pass through here exactly once.
  const auto refuse = [](std::string_view message) {
    return std::unexpected(invalid_args_text(kRequestKey, kIpcCommand, message));
  };
  const Value* request = argument(arguments, kRequestKey);
  if (request == nullptr) return refuse(missing_argument_text(kIpcCommand, kRequestKey));
  auto decoded = decode_ipc_request(*request);
  if (!decoded) return refuse(decoded.error());
  return decoded;
}

std::expected<std::vector<LauncherFrameRef>, JsonError> read_launcher_frames(const Value& frames) {
  return ListCodec<LauncherFrameRef, LauncherFrameRefCodec>::read(frames);
}

std::expected<std::vector<LauncherFrameRef>, std::string> decode_launcher_frames_invoke(
    const Value& arguments) {
  const auto refuse = [](std::string_view message) {
    return std::unexpected(invalid_args_text(kFramesKey, kLauncherFramesCommand, message));
  };
  const Value* frames = argument(arguments, kFramesKey);
  if (frames == nullptr) return refuse(missing_argument_text(kLauncherFramesCommand, kFramesKey));
  auto decoded = read_launcher_frames(*frames);
  if (!decoded) return refuse(decoded.error().message);
  // The list is moved out because the error types differ: the reader fails with a JsonError, while
  // the result here carries host text.
  return std::move(*decoded);
}

}  // namespace vc
