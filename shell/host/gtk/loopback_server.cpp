/*
 * Connects the page's WebSockets to the channel registry and to the parked raw replies, using
 * libsoup on the main loop. start() registers a plain handler and a WebSocket handler on each
 * path; the plain one, on_request(), refuses a request before the upgrade. On a channel socket,
 * ask_next() waits for one message, deliver() sends it, and the page's acknowledgement starts the
 * next round, so at most one message is under way. On the bytes socket, each text frame is a token
 * answered at once. Closing a channel socket closes its channel and breaks the reference cycle
 * between the socket and its handlers.
 */
#include "shell/host/gtk/loopback_server.h"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <sys/random.h>

#include <optional>
#include <vector>

#include "shell/host/channel.h"
#include "shell/host/gtk/gobject_callback.h"

namespace vc::host {
namespace {

// The only page allowed to connect: the app's own, served from its scheme.
constexpr std::string_view kAppOrigin = "vc://app";

// One page's connection to one channel, shared by its signal handlers and the
// channel's pending receive.
struct Connection {
  // Holds a reference of its own, so a receive that completes late still finds a valid object,
  // even if the page has closed the socket by then.
  SoupWebsocketConnection* socket;
  std::string id;
  Connection(SoupWebsocketConnection* connection, std::string_view channel)
      : socket(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection))), id(channel) {}
  ~Connection() { g_object_unref(socket); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

void deliver(const std::shared_ptr<Connection>& connection,
             const std::optional<std::vector<uint8_t>>& message) {
  // The page may have closed the socket while the message was on its way to the main loop.
  if (soup_websocket_connection_get_state(connection->socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
  // No message at all means the channel has ended, while an empty vector is a real message and
  // goes out as an empty frame.
  if (!message) {
    soup_websocket_connection_close(connection->socket, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    return;
  }
  soup_websocket_connection_send_binary(connection->socket, message->data(), message->size());
}

// The channel's next message goes to the page once it has one; the receive
// may run on the sender's thread, the socket only on the main loop.
void ask_next(const std::shared_ptr<Connection>& connection) {
  ChannelRegistry::instance().receive(
      connection->id, std::nullopt, [connection](std::optional<std::vector<uint8_t>> message) {
        using Delivery =
            std::pair<std::shared_ptr<Connection>, std::optional<std::vector<uint8_t>>>;
        // Runs the delivery at once if this thread can take the default main context, and queues
        // it there otherwise. The Delivery owns the message and a share of the connection until
        // the destroy function deletes it.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
              const auto* delivery = static_cast<Delivery*>(data);
              deliver(delivery->first, delivery->second);
              return G_SOURCE_REMOVE;
            },
            new Delivery(connection, std::move(message)),
            [](gpointer data) { delete static_cast<Delivery*>(data); });
      });
}

// Neither the type nor the content of the frame is looked at: any message from the page counts as
// the acknowledgement.
void on_acknowledged(SoupWebsocketConnection*, gint, GBytes*, gpointer connection) {
  ask_next(*static_cast<std::shared_ptr<Connection>*>(connection));
}

void on_closed(SoupWebsocketConnection* socket, gpointer connection_pointer) {
  // A copy of the share, so that the connection outlasts the disconnect below, which gives up the
  // heap-held one. The match is by data pointer and so removes the "message" handler as well,
  // which borrows that same share.
  const std::shared_ptr<Connection> connection =
      *static_cast<std::shared_ptr<Connection>*>(connection_pointer);
  ChannelRegistry::instance().close_channel(connection->id);
  // Frees the handlers' share, which holds the socket.
  g_signal_handlers_disconnect_matched(socket, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       connection_pointer);
}

void on_channel(SoupServer*, SoupServerMessage*, const char* path, SoupWebsocketConnection* socket,
                gpointer) {
  // The cut relies on on_request() having let through only paths that begin with kChannelPath and
  // end in a channel id.
  const std::string_view id = std::string_view(path).substr(kChannelPath.size());
  auto* shared = new std::shared_ptr<Connection>(std::make_shared<Connection>(socket, id));
  ask_next(*shared);
  g_signal_connect(socket, "message", callback(&on_acknowledged), shared);
  // Only this handler's destroy function deletes `shared`; a second one on "message" would free it
  // twice.
  g_signal_connect_data(
      socket, "closed", callback(&on_closed), shared,
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Connection>*>(data); },
      G_CONNECT_DEFAULT);
}

// A raw reply's token in, its bytes out.
void on_bytes_wanted(SoupWebsocketConnection* socket, gint type, GBytes* message, gpointer take) {
  // The socket stays open after an answer, so one socket can serve many tokens in turn. Frames
  // that are not text are ignored.
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const auto* token = static_cast<const char*>(g_bytes_get_data(message, &size));
  const std::optional<std::vector<uint8_t>> bytes =
      (*static_cast<TakeParked*>(take))(std::string_view(token, size));
  if (!bytes) return soup_websocket_connection_send_text(socket, "gone");
  soup_websocket_connection_send_binary(socket, bytes->data(), bytes->size());
}

void release(SoupWebsocketConnection* socket, gpointer) {
  g_object_unref(socket);
}

// The server lets go of the socket after this; it is kept until it closes.
void on_bytes(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket,
              gpointer take) {
  g_object_ref(socket);
  g_signal_connect(socket, "message", callback(&on_bytes_wanted), take);
  g_signal_connect(socket, "closed", callback(&release), nullptr);
}

// A missing header reads as empty text, which the handshake check refuses for the origin and the
// subprotocol alike.
std::string_view header(SoupServerMessage* message, const char* name) {
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  return value != nullptr ? value : "";
}

// libsoup also hands a handler the paths below its own, so "/__vc/bytes/x" arrives here and must
// be turned down by the exact comparison.
bool known_path(std::string_view path) {
  return path == kBytesPath ||
         (path.starts_with(kChannelPath) && is_channel_id(path.substr(kChannelPath.size())));
}

// Runs before the WebSocket handshake: a refusal here ends the request.
void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer token) {
  if (!known_path(path) || !socket_handshake_allowed(header(message, "Origin"),
                                                     header(message, "Sec-WebSocket-Protocol"),
                                                     *static_cast<const std::string*>(token))) {
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
  }
}

}  // namespace

std::string random_hex(size_t bytes) {
  std::vector<uint8_t> bits(bytes);
  size_t got = 0;
  // getrandom() may return fewer bytes than asked or be interrupted, so the loop goes on from
  // where it stopped. Each byte becomes two digits, 0x0a giving "0a", so 32 bytes make 64 digits.
  while (got < bits.size()) {
    const ssize_t n = getrandom(bits.data() + got, bits.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  return fmt::format("{:02x}", fmt::join(bits, ""));
}

bool socket_handshake_allowed(std::string_view origin, std::string_view protocol,
                              std::string_view token) {
  // The token's length is no secret; its bytes are.
  if (origin != kAppOrigin || protocol.size() != token.size() || token.empty()) return false;
  // Gathers the differing bits of all positions without leaving early: '0' against '1' sets bit 0,
  // and no later byte can clear it.
  unsigned difference = 0;
  for (size_t at = 0; at < token.size(); ++at) {
    difference |= static_cast<unsigned char>(protocol[at]) ^ static_cast<unsigned char>(token[at]);
  }
  return difference == 0;
}

// Holds what libsoup is given by pointer, so it must stay at one address while the server lives.
// The second entry of `protocols` stays null and ends the list.
struct LoopbackServer::Soup {
  SoupServer* server = nullptr;
  char* protocols[2] = {nullptr, nullptr};
  TakeParked take_parked;
  Soup() = default;
  Soup(const Soup&) = delete;
  Soup& operator=(const Soup&) = delete;
  ~Soup() {
    if (server != nullptr) {
      soup_server_disconnect(server);
      g_object_unref(server);
    }
    g_free(protocols[0]);
  }
};

std::expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(
    TakeParked take_parked) {
  std::unique_ptr<LoopbackServer> made(new LoopbackServer());
  made->token_ = random_hex(32);
  made->soup_ = std::make_unique<Soup>();
  Soup& soup = *made->soup_;
  soup.take_parked = std::move(take_parked);
  soup.server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  // The handshake answers with the subprotocol the page offered, once allowed.
  soup.protocols[0] = g_strdup(made->token_.c_str());
  const std::string channels(kChannelPath.substr(0, kChannelPath.size() - 1));
  const std::string bytes(kBytesPath);
  for (const std::string& path : {channels, bytes}) {
    // The handler borrows the address of token_, which stays put because the object is already on
    // the heap.
    soup_server_add_handler(soup.server, path.c_str(), &on_request, &made->token_, nullptr);
  }
  // The null origin leaves the origin check to on_request().
  soup_server_add_websocket_handler(soup.server, channels.c_str(), nullptr, soup.protocols,
                                    &on_channel, nullptr, nullptr);
  soup_server_add_websocket_handler(soup.server, bytes.c_str(), nullptr, soup.protocols, &on_bytes,
                                    &soup.take_parked, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the kernel pick a free port, which is read back from the server's URI once it
  // listens.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GError* error = nullptr;
  const bool listening =
      soup_server_listen(soup.server, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!listening) {
    std::string text =
        fmt::format("the loopback server cannot listen on 127.0.0.1: {}", error->message);
    g_error_free(error);
    // Returning drops `made`, whose Soup disconnects and releases the server.
    return std::unexpected(std::move(text));
  }
  GSList* uris = soup_server_get_uris(soup.server);
  if (uris != nullptr)
    made->port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return made;
}

// Defined here because deleting soup_ needs the full Soup type, which the header only declares.
LoopbackServer::~LoopbackServer() = default;

}  // namespace vc::host
