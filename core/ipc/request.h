// The request envelope of the ipc command and the host's refusal texts.
//
// The front-end invokes ipc with {"request": {"id":7,"op":"saveAs","path":"…"}}:
// the request object holds "id", the operation's tag "op" and the operation's
// fields side by side. decode_ipc_request reads it from the value tree (keys in
// byte order, each once) in this order, the first failure ending it:
//   1. the request must be an object ("invalid type: null, expected struct IpcRequest");
//   2. "id" is a u64; 3. without "id": "missing field `id`", whatever "op" holds;
//   4. "op" names the operation by tag or index; 5. without it: "missing field `op`";
//   6. an operation without fields ignores every other key;
//   7. an operation with fields reads them by its record (op.h, op_reader.h);
//   8. the IpcRequest of that id and operation.
// A request that does not decode refuses the invoke itself, with the host's
// text "invalid args `request` for command `ipc`: <message>"; the
// launcher_frames command refuses its "frames" alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/ipc/op.h"
#include "core/json/codec.h"
#include "core/project/launcher_peek.h"

namespace vc {

struct IpcRequest {
  uint64_t id = 0;
  Op op;
  bool operator==(const IpcRequest&) const = default;
};

[[nodiscard]] std::expected<IpcRequest, std::string> decode_ipc_request(const Value& request);

// ---- The host's texts, shared by the desktop shell and the tools ------------

// "invalid args `<key>` for command `<command>`: <message>"
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command,
                                            std::string_view message);
// Wrapped alike: "command ipc missing required key request" and the text for
// an invoke that carried raw bytes where the argument's JSON belongs.
[[nodiscard]] std::string missing_argument_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);

// The ipc invoke: its arguments {"request": …} to a request, or the host's
// refusal.
[[nodiscard]] std::expected<IpcRequest, std::string> decode_ipc_invoke(const Value& arguments);

// ---- launcher_frames ----------------------------------------------------------

// "frames": an array of LauncherFrameRef, each an object or an array of three;
// a longer array is "invalid length 4, expected fewer elements in array".
[[nodiscard]] std::expected<std::vector<LauncherFrameRef>, JsonError> read_launcher_frames(
    const Value& frames);
[[nodiscard]] std::expected<std::vector<LauncherFrameRef>, std::string>
decode_launcher_frames_invoke(const Value& arguments);

}  // namespace vc
