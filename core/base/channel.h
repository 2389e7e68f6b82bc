// A channel between two threads: one sending end, one receiving end, a queue
// of bounded or unbounded capacity between them. Either end may close it; an
// end that is destroyed closes it too, so a thread that stops for any reason
// (including an exception) never leaves the other one waiting.
//
//   sender.send(x)     waits while the queue is full; false once closed
//   sender.try_send(x) never waits: false when the queue is full or closed
//   sender.clone()     another sending end: the channel closes from that side
//                      once every sending end has closed
//   receiver.recv()    waits while the queue is empty; nothing once closed
//   receiver.recv_for  the same, waiting at most a while
//
// Closing by the sender lets the receiver take what is queued first; closing
// by the receiver drops what is queued and fails every later send.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vc {

namespace channel_detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::optional<size_t> capacity;  // none: unbounded
  size_t senders = 1;              // sending ends still open
  bool sender_closed = false;
  bool receiver_closed = false;

  bool full() const { return capacity && queue.size() >= *capacity; }

  void close(bool& side) {
    {
      std::lock_guard lock(mutex);
      side = true;
    }
    changed.notify_all();
  }
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    close();
    shared_ = std::move(other.shared_);
    return *this;
  }
  ~Sender() { close(); }

  // Hands the value over, waiting for room. False (the value dropped) when the
  // channel is closed at either end.
  [[nodiscard]] bool send(T value) {
    if (!shared_) return false;
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] {
      return shared_->receiver_closed || shared_->sender_closed || !shared_->full();
    });
    if (shared_->receiver_closed || shared_->sender_closed) return false;
    shared_->queue.push_back(std::move(value));
    lock.unlock();
    shared_->changed.notify_all();
    return true;
  }

  // Hands the value over only when there is room now. False (the value
  // dropped) when the queue is full or the channel is closed at either end.
  [[nodiscard]] bool try_send(T value) {
    if (!shared_) return false;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->receiver_closed || shared_->sender_closed || shared_->full()) return false;
      shared_->queue.push_back(std::move(value));
    }
    shared_->changed.notify_all();
    return true;
  }

  // Another sending end of the same channel; none once this one is closed.
  [[nodiscard]] std::optional<Sender> clone() const {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->mutex);
    if (shared_->sender_closed) return std::nullopt;
    ++shared_->senders;
    return Sender(shared_);
  }

  void close() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      if (--shared_->senders == 0) shared_->sender_closed = true;
    }
    shared_->changed.notify_all();
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

enum class RecvStatus { Received, TimedOut, Closed };

template <typename T>
struct Received {
  RecvStatus status = RecvStatus::Closed;
  std::optional<T> value;  // set when Received
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    shared_ = std::move(other.shared_);
    return *this;
  }
  ~Receiver() { close(); }

  // The next value, waiting for one; nothing once the channel is closed and
  // (for a close by the sender) empty.
  [[nodiscard]] std::optional<T> recv() {
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] {
      return shared_->receiver_closed || shared_->sender_closed || !shared_->queue.empty();
    });
    if (shared_->receiver_closed || shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    lock.unlock();
    shared_->changed.notify_all();
    return value;
  }

  // The next value, waiting at most `timeout` for one (0: only what is queued).
  template <typename Rep, typename Period>
  [[nodiscard]] Received<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (!shared_) return {};
    std::unique_lock lock(shared_->mutex);
    const bool ready = shared_->changed.wait_for(lock, timeout, [&] {
      return shared_->receiver_closed || shared_->sender_closed || !shared_->queue.empty();
    });
    if (!ready) return {RecvStatus::TimedOut, std::nullopt};
    if (shared_->receiver_closed || shared_->queue.empty()) return {};
    Received<T> got{RecvStatus::Received, std::move(shared_->queue.front())};
    shared_->queue.pop_front();
    lock.unlock();
    shared_->changed.notify_all();
    return got;
  }

  // Closes the channel and drops whatever is still queued.
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_closed = true;
      dropped.swap(shared_->queue);
    }
    shared_->changed.notify_all();
    shared_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

// capacity: the most values queued at once; none for no bound. A capacity of
// 0 is taken as 1 (a send always needs room for its value).
template <typename T>
Channel<T> make_channel(std::optional<size_t> capacity) {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  if (capacity) shared->capacity = std::max<size_t>(*capacity, 1);
  return Channel<T>{Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace vc
