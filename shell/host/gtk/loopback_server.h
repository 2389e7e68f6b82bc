// The page's sockets for bytes: a WebSocket server on 127.0.0.1 and a free
// port, on the main loop, which carries channels and raw replies. A custom
// scheme's response reaches the page 8 KiB at a time, each piece a step of its
// own, which a frame of the preview cannot afford.
//
// A socket is accepted only when it offers the launch's token as its one
// subprotocol (compared in constant time) and comes from the app's origin.
// - ws://127.0.0.1:<port>/__vc/channel/<id> is the page's side of channel <id>.
//   The page acknowledges each message with an empty text frame, and only then
//   is the channel asked for its next one, so what the page has not taken stays
//   in the channel's bounded queue. A closed socket closes its channel; a closed
//   channel closes its socket.
// - ws://127.0.0.1:<port>/__vc/bytes takes a raw reply's one-shot token as a
//   text frame and answers with its bytes as a binary one, or with the text
//   "gone" when the token names nothing (any more).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc::host {

inline constexpr std::string_view kChannelPath = "/__vc/channel/";
inline constexpr std::string_view kBytesPath = "/__vc/bytes";

// `bytes` random bytes from the kernel as hexadecimal digits.
std::string random_hex(size_t bytes);

// Whether a socket with this Origin and offered subprotocol may open under
// `token`. No part of the comparison with the token depends on where they differ.
bool socket_handshake_allowed(std::string_view origin, std::string_view protocol,
                              std::string_view token);

// The bytes parked under a raw reply's token, taken once; none when the token
// names nothing.
using TakeParked = std::function<std::optional<std::vector<uint8_t>>(std::string_view token)>;

class LoopbackServer {
 public:
  // Listens on 127.0.0.1 and a free port, with a fresh token.
  static std::expected<std::unique_ptr<LoopbackServer>, std::string> start(TakeParked take_parked);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  // The page learns it through its shim; it is never logged.
  const std::string& token() const { return token_; }

 private:
  LoopbackServer() = default;
  struct Soup;
  std::unique_ptr<Soup> soup_;
  uint16_t port_ = 0;
  std::string token_;
};

}  // namespace vc::host
