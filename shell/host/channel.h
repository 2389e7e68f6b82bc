// Binary channels from the page to the native side. The page makes a channel
// with `new window.__vc.Channel()`; inside invoke arguments it travels as a
// reference {"__vc_channel": "<id>"}, its id being 128 random bits the page
// drew, and a command reads it with command_arg<ChannelHandle>. Messages keep
// their boundaries and order; the host hands each to the page's pending
// receive. Memory stays bounded: a send waits while kChannelQueueMessages
// messages or kChannelQueueBytes bytes are undelivered (one larger message may
// go alone), for at most kChannelStallLimit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/node.h"

namespace vc::host {

inline constexpr std::string_view kChannelKey = "__vc_channel";
inline constexpr size_t kChannelQueueMessages = 8;
inline constexpr size_t kChannelQueueBytes = size_t{64} << 20;
inline constexpr std::chrono::seconds kChannelStallLimit{2};

// Who holds a channel's page side: a key for one loaded document.
using PageKey = uint64_t;
PageKey next_page_key();

class Channel;
struct ChannelHolder;

// A native holder of a channel: shared, usable from any thread. The channel
// closes when the last holder lets go (what it sent is still delivered), or
// when its page goes.
class ChannelHandle {
 public:
  explicit ChannelHandle(std::shared_ptr<ChannelHolder> holder) : holder_(std::move(holder)) {}
  // Ok once the page's side has the message queued; "channel closed" after
  // the channel closed, "channel stalled: nothing delivered for 2 s" when the
  // page took nothing for that long.
  [[nodiscard]] std::expected<void, std::string> send(std::span<const uint8_t> message) const;
  bool is_open() const;
  const std::string& id() const;

 private:
  std::shared_ptr<ChannelHolder> holder_;
};

// What the page's pending receive gets: the next message, or none once the
// channel has closed.
using ChannelReceiver = std::function<void(std::optional<std::vector<uint8_t>>)>;

// The channels of every page, by id: one registry per process, so that
// command_arg can read a reference anywhere.
class ChannelRegistry {
 public:
  static ChannelRegistry& instance();

  // The channel of `id`, made when first named; a holder of it.
  ChannelHandle hold(std::string_view id);
  // The channel `id` read from an argument `key` of `command`, or the host's
  // invalid-args text.
  std::expected<ChannelHandle, std::string> read_argument(const Value& value,
                                                          std::string_view command,
                                                          std::string_view key);
  // Binds every channel named in `args` to `page`; a channel bound to another
  // page is left alone.
  void bind_named(const Value& args, PageKey page);
  // The page's receive: the next message of its channel `id`, now or when one
  // is sent. False when the channel belongs to another page than `page`; a
  // carrier that cannot tell the page passes none.
  bool receive(std::string_view id, std::optional<PageKey> page, ChannelReceiver receiver);
  // The page's side of channel `id` has gone: it closes, dropping what it
  // holds, and is forgotten.
  void close_channel(std::string_view id);
  // The page has gone: its channels close, dropping what they hold, and are
  // forgotten.
  void close_page(PageKey page);

 private:
  struct State;
  ChannelRegistry();
  std::unique_ptr<State> state_;
};

// Whether `id` is one a page draws: 128 random bits as 32 hexadecimal digits.
bool is_channel_id(std::string_view id);

// The id a channel reference names, or none when `value` is no reference.
std::optional<std::string_view> channel_reference(const Value& value);

}  // namespace vc::host
