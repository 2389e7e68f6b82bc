/*
 * Moves byte messages from native senders to the page through a bounded queue per channel, and
 * finds channels by id. A send hands its bytes straight to a parked receiver or queues them; a
 * receive takes the oldest message or parks. The registry ties each id to a channel, its shared
 * holder and its page. There are two levels of lock: the registry's mutex is released before a
 * channel is locked, and a channel's mutex before a receiver is called, so a receiver may call
 * back in.
 */
#include "shell/host/channel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "core/ipc/request.h"
#include "core/json/codec.h"

namespace vc::host {

// A parked receiver implies an empty queue, since receive parks only when nothing is queued and
// send serves waiting_ before it queues. queued_bytes_ is the sum of the queued sizes; a message
// handed straight over is not counted.
class Channel {
 public:
  explicit Channel(std::string id) : id_(std::move(id)) {}

  std::expected<void, std::string> send(std::span<const uint8_t> message) {
    std::unique_lock lock(mutex_);
    // The empty-queue case lets one message over the byte bound through. Otherwise both bounds
    // must hold: with 40 MiB queued, another message of 40 MiB waits, as 80 exceeds 64.
    const bool room = space_.wait_for(lock, kChannelStallLimit, [&] {
      return !open_ || queue_.empty() ||
             (queue_.size() < kChannelQueueMessages &&
              queued_bytes_ + message.size() <= kChannelQueueBytes);
    });
    // Closing also ends the wait with the condition met, so it is tested before room.
    if (!open_) return std::unexpected(std::string("channel closed"));
    if (!room) return std::unexpected(std::string("channel stalled: nothing delivered for 2 s"));
    std::vector<uint8_t> bytes(message.begin(), message.end());
    if (waiting_) {
      // Emptied before the call, as a receiver is good for one message.
      ChannelReceiver receiver = std::exchange(waiting_, nullptr);
      lock.unlock();
      receiver(std::move(bytes));
      return {};
    }
    queued_bytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    return {};
  }

  void receive(ChannelReceiver receiver) {
    std::unique_lock lock(mutex_);
    // A closed channel does not park a receiver: it hands out what is left, then none.
    if (queue_.empty() && open_) {
      waiting_ = std::move(receiver);
      return;
    }
    std::optional<std::vector<uint8_t>> next;
    if (!queue_.empty()) {
      next = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= next->size();
      // Wakes all senders, since their messages differ in size and the first to wake may not fit
      // the freed space.
      space_.notify_all();
    }
    lock.unlock();
    receiver(std::move(next));
  }

  // `drop` forgets the messages not yet delivered; otherwise the page still
  // receives them, then the close.
  void close(bool drop) {
    std::unique_lock lock(mutex_);
    open_ = false;
    if (drop) {
      queue_.clear();
      queued_bytes_ = 0;
    }
    // After a close without drop, messages may remain, but then no receiver is parked. The
    // exchange keeps a second close from calling the same receiver again.
    ChannelReceiver receiver = queue_.empty() ? std::exchange(waiting_, nullptr) : nullptr;
    space_.notify_all();
    lock.unlock();
    if (receiver) receiver(std::nullopt);
  }

  bool is_open() {
    const std::lock_guard guard(mutex_);
    return open_;
  }

  const std::string& id() const { return id_; }

 private:
  const std::string id_;
  std::mutex mutex_;
  std::condition_variable space_;
  std::deque<std::vector<uint8_t>> queue_;
  size_t queued_bytes_ = 0;
  bool open_ = true;
  ChannelReceiver waiting_;
};

// The native holders of one channel share this; the last to go closes it.
struct ChannelHolder {
  std::shared_ptr<Channel> channel;
  ~ChannelHolder() { channel->close(false); }
};

std::expected<void, std::string> ChannelHandle::send(std::span<const uint8_t> message) const {
  return holder_->channel->send(message);
}

bool ChannelHandle::is_open() const {
  return holder_->channel->is_open();
}

const std::string& ChannelHandle::id() const {
  return holder_->channel->id();
}

struct ChannelRegistry::State {
  struct Entry {
    std::shared_ptr<Channel> channel;
    // Weak, so that the registry does not count as a holder and keep the channel open.
    std::weak_ptr<ChannelHolder> holder;
    std::optional<PageKey> page;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> entries;

  // The caller holds mutex. The reference stays valid while other ids are added or erased, as map
  // nodes do not move.
  Entry& entry(std::string_view id) {
    auto found = entries.find(id);
    if (found == entries.end()) {
      found =
          entries
              .emplace(std::string(id), Entry{std::make_shared<Channel>(std::string(id)), {}, {}})
              .first;
    }
    return found->second;
  }
};

PageKey next_page_key() {
  static std::atomic<PageKey> next = 1;
  return next++;
}

ChannelRegistry::ChannelRegistry() : state_(std::make_unique<State>()) {}

ChannelRegistry& ChannelRegistry::instance() {
  static ChannelRegistry registry;
  return registry;
}

ChannelHandle ChannelRegistry::hold(std::string_view id) {
  const std::lock_guard guard(state_->mutex);
  State::Entry& entry = state_->entry(id);
  std::shared_ptr<ChannelHolder> holder = entry.holder.lock();
  if (!holder) {
    // A channel whose holders all went stays closed: a fresh holder finds it so.
    holder = std::make_shared<ChannelHolder>(entry.channel);
    entry.holder = holder;
  }
  return ChannelHandle(std::move(holder));
}

std::expected<ChannelHandle, std::string> ChannelRegistry::read_argument(const Value& value,
                                                                         std::string_view command,
                                                                         std::string_view key) {
  const std::optional<std::string_view> id = channel_reference(value);
  if (!id) {
    return std::unexpected(
        invalid_args_text(key, command, invalid_type(found_of(value), "a channel").text()));
  }
  return hold(*id);
}

// Walks arrays and objects at any depth. The mutex is taken only at a reference and not across the
// recursion, which would lock it twice.
void ChannelRegistry::bind_named(const Value& args, PageKey page) {
  if (const std::optional<std::string_view> id = channel_reference(args)) {
    const std::lock_guard guard(state_->mutex);
    State::Entry& entry = state_->entry(*id);
    if (!entry.page) entry.page = page;
    return;
  }
  if (args.is_array()) {
    for (const Value& element : args.elements()) bind_named(element, page);
  } else if (args.is_object()) {
    for (const auto& member : args.members()) bind_named(member.value, page);
  }
}

bool ChannelRegistry::receive(std::string_view id, std::optional<PageKey> page,
                              ChannelReceiver receiver) {
  std::shared_ptr<Channel> channel;
  {
    const std::lock_guard guard(state_->mutex);
    State::Entry& entry = state_->entry(id);
    if (page) {
      // The first page to receive on an unbound channel claims it.
      if (!entry.page) entry.page = page;
      if (*entry.page != *page) return false;
    }
    channel = entry.channel;
  }
  channel->receive(std::move(receiver));
  return true;
}

void ChannelRegistry::close_channel(std::string_view id) {
  std::shared_ptr<Channel> channel;
  {
    const std::lock_guard guard(state_->mutex);
    const auto found = state_->entries.find(id);
    if (found == state_->entries.end()) return;
    channel = found->second.channel;
    // Once erased, the same id named again gets a new, open channel.
    state_->entries.erase(found);
  }
  channel->close(true);
}

void ChannelRegistry::close_page(PageKey page) {
  std::vector<std::shared_ptr<Channel>> closing;
  {
    const std::lock_guard guard(state_->mutex);
    // An unbound channel has no page, so it compares unequal and stays. The others are collected
    // here and closed after the lock is released, as close may run a receiver.
    std::erase_if(state_->entries, [&](const auto& item) {
      if (item.second.page != page) return false;
      closing.push_back(item.second.channel);
      return true;
    });
  }
  for (const auto& channel : closing) channel->close(true);
}

std::optional<std::string_view> channel_reference(const Value& value) {
  // A second member makes the object ordinary data, not a reference.
  if (!value.is_object() || value.members().size() != 1) return std::nullopt;
  const Value* id = value.find(kChannelKey);
  if (id == nullptr || id->kind() != NodeKind::String) return std::nullopt;
  const std::string_view text = id->as_string();
  if (!is_channel_id(text)) return std::nullopt;
  return text;
}

bool is_channel_id(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace vc::host
