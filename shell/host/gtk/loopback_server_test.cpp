/*
 * Tests the loopback server over raw TCP sockets, writing the HTTP handshake and the WebSocket
 * frames by hand so that exact bytes can be compared. The server runs only when the default main
 * context is iterated, so blocking client calls go through while_serving(), which runs them on
 * another thread while the test's own thread serves. The three tests cover who may connect, how a
 * channel's messages are paced and closed, and how a raw reply's token is used up.
 */
#include "shell/host/gtk/loopback_server.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/host/channel.h"

namespace vc::host {
namespace {

// Has the form of a channel id that the server accepts; the refusal table uses the same digits
// with capital letters as its counterexample.
constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

std::optional<std::vector<uint8_t>> nothing_parked(std::string_view) {
  return std::nullopt;
}

// A text frame as a page sends it: masked, here with a key of zeros.
std::string text_frame(std::string_view text) {
  // 0x81 marks a final text frame, and the next byte joins the mask bit to the length, so "reply"
  // starts with 0x81 0x85. XOR with a zero key leaves the text as it is. The length fits this one
  // byte only up to 125.
  return std::string{'\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0} + std::string(text);
}

// Runs `work` on a thread while the main context serves, as the host's main loop would.
template <class T>
T while_serving(std::function<T()> work) {
  auto done = std::async(std::launch::async, std::move(work));
  const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < cap) {
    // Does not block when nothing is pending, so the loop gets back to checking whether `work` has
    // finished; the short sleep keeps it from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done.get();
}

// Needs no serving main loop: the kernel completes the connection for a listening socket before
// the server accepts it.
int connect_to(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

void write_all(int fd, std::string_view bytes) {
  // write() may take only part of the bytes, so the rest is offered again until none is left or an
  // error ends it.
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

std::string read_exactly(int fd, size_t size) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < size) {
    // Never asks for more than is still missing, so the bytes of a following frame stay in the
    // socket for the next call. If the connection ends early, the result is shorter than `size`
    // and the comparison in the test fails.
    const ssize_t got = read(fd, buffer, std::min(sizeof buffer, size - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// The handshake's status line, the connection left open on `fd`.
std::string handshake(int fd, uint16_t port, std::string_view path, std::string_view origin,
                      std::string_view protocol) {
  std::string request =
      "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  // An empty origin or protocol leaves the whole header out, which is how the table expresses "no
  // origin" and "no token".
  if (!origin.empty()) request += "Origin: " + std::string(origin) + "\r\n";
  if (!protocol.empty()) request += "Sec-WebSocket-Protocol: " + std::string(protocol) + "\r\n";
  write_all(fd, request + "\r\n");
  std::string head;
  while (!head.ends_with("\r\n\r\n")) {
    // Reads byte by byte to stop exactly at the blank line; a larger read could swallow the first
    // WebSocket frame sent after the handshake.
    const std::string byte = read_exactly(fd, 1);
    if (byte.empty()) break;
    head += byte;
  }
  return head.substr(0, head.find("\r\n"));
}

TEST(LoopbackServer, RefusesASocketWithoutTheTokenOrTheAppsOrigin) {
  auto server = LoopbackServer::start(nothing_parked);
  ASSERT_TRUE(server) << server.error();
  const uint16_t port = (*server)->port();
  const std::string token = (*server)->token();
  // 32 random bytes written as two digits each.
  ASSERT_EQ(token.size(), 64U);
  std::string wrong = token;
  // Changes only the last digit, and always to a different one, so the comparison must reach the
  // end of the token to notice.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::string path = std::string(kChannelPath) + std::string(kId);
  struct Row {
    std::string_view name;
    std::string path;
    std::string origin;
    std::string protocol;
    std::string status;
  };
  // Each refused row departs from an accepted one in a single respect, so a wrong status points to
  // the check that failed; `name` is printed with it.
  const std::vector<Row> rows{
      {"the app's page with the token", path, "vc://app", token,
       "HTTP/1.1 101 Switching Protocols"},
      {"no token", path, "vc://app", "", "HTTP/1.1 403 Forbidden"},
      {"a wrong token", path, "vc://app", wrong, "HTTP/1.1 403 Forbidden"},
      {"a token's prefix", path, "vc://app", token.substr(0, 63), "HTTP/1.1 403 Forbidden"},
      {"a foreign origin", path, "http://127.0.0.1:8000", token, "HTTP/1.1 403 Forbidden"},
      {"no origin", path, "", token, "HTTP/1.1 403 Forbidden"},
      {"no channel id", std::string(kChannelPath) + "0123456789ABCDEF0123456789ABCDEF", "vc://app",
       token, "HTTP/1.1 403 Forbidden"},
      {"the bytes socket", std::string(kBytesPath), "vc://app", token,
       "HTTP/1.1 101 Switching Protocols"},
      {"the bytes socket without the token", std::string(kBytesPath), "vc://app", wrong,
       "HTTP/1.1 403 Forbidden"},
      {"another path", std::string(kBytesPath) + "/x", "vc://app", token, "HTTP/1.1 403 Forbidden"},
  };
  for (const Row& row : rows) {
    // Each row uses a connection of its own, closed once the status line has been read.
    const std::string status = while_serving<std::string>([&] {
      const int fd = connect_to(port);
      std::string line = handshake(fd, port, row.path, row.origin, row.protocol);
      close(fd);
      return line;
    });
    EXPECT_EQ(status, row.status) << row.name;
  }
}

TEST(LoopbackServer, DeliversAMessageAfterTheAcknowledgementAndClosesWithItsSocket) {
  auto server = LoopbackServer::start(nothing_parked);
  ASSERT_TRUE(server) << server.error();
  const uint16_t port = (*server)->port();
  // The handle is taken before the page connects, so the test can send on the channel and later
  // watch it close.
  const ChannelHandle channel = ChannelRegistry::instance().hold(kId);
  const int fd = connect_to(port);
  ASSERT_EQ(while_serving<std::string>([&] {
              return handshake(fd, port, std::string(kChannelPath) + std::string(kId), "vc://app",
                               (*server)->token());
            }),
            "HTTP/1.1 101 Switching Protocols");
  const std::array<uint8_t, 3> first{1, 2, 3};
  const std::array<uint8_t, 2> second{4, 5};
  // Both messages are sent before the page acknowledges anything, so the second has to wait in the
  // channel.
  ASSERT_TRUE(channel.send(first));
  ASSERT_TRUE(channel.send(second));
  // A binary frame the server does not mask; the second waits for the page's
  // acknowledgement, an empty text frame the client masks.
  EXPECT_EQ(while_serving<std::string>([&] { return read_exactly(fd, 5); }),
            std::string("\x82\x03\x01\x02\x03", 5));
  // The empty frame makes the server ask the channel for its next message, which is the second
  // one.
  write_all(fd, text_frame(""));
  EXPECT_EQ(while_serving<std::string>([&] { return read_exactly(fd, 4); }),
            std::string("\x82\x02\x04\x05", 4));
  close(fd);
  // The server notices the closed socket only while the main context runs, so the wait for the
  // channel to close happens inside while_serving(), with a limit of two minutes.
  while_serving<bool>([&] {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (channel.is_open() && std::chrono::steady_clock::now() < cap) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  });
  const std::array<uint8_t, 1> late{6};
  const auto sent = channel.send(late);
  // Sending on the closed channel must report an error rather than accept a message that nobody
  // will read.
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "channel closed");
}

TEST(LoopbackServer, AnswersARawReplysTokenOnceWithItsBytes) {
  // Declared before the server, whose callback refers to it, so it is destroyed after the server.
  // The transparent comparison allows a lookup by string_view.
  std::map<std::string, std::vector<uint8_t>, std::less<>> parked{{"reply", {1, 2, 3}}};
  auto server =
      LoopbackServer::start([&](std::string_view token) -> std::optional<std::vector<uint8_t>> {
        const auto found = parked.find(token);
        if (found == parked.end()) return std::nullopt;
        // Moves the bytes out and erases the entry, which is what makes the token good for one
        // use.
        std::vector<uint8_t> bytes = std::move(found->second);
        parked.erase(found);
        return bytes;
      });
  ASSERT_TRUE(server) << server.error();
  const uint16_t port = (*server)->port();
  const int fd = connect_to(port);
  ASSERT_EQ(while_serving<std::string>([&] {
              return handshake(fd, port, std::string(kBytesPath), "vc://app", (*server)->token());
            }),
            "HTTP/1.1 101 Switching Protocols");
  write_all(fd, text_frame("reply"));
  EXPECT_EQ(while_serving<std::string>([&] { return read_exactly(fd, 5); }),
            std::string("\x82\x03\x01\x02\x03", 5));
  // The same token on the same socket now finds nothing, and the answer changes from a binary
  // frame to a text one: 0x81, length 4, "gone".
  write_all(fd, text_frame("reply"));
  EXPECT_EQ(while_serving<std::string>([&] { return read_exactly(fd, 6); }), "\x81\x04gone");
  close(fd);
}

}  // namespace
}  // namespace vc::host
