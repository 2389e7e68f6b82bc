/*
 * Moves samples between one producer and one consumer through a fixed buffer. Both totals only
 * grow: their difference is the fill level, and each total modulo the capacity is a position in
 * the buffer.
 */
#include "core/playback/audio_ring.h"

#include <algorithm>

namespace vc {

AudioRing::AudioRing(uint64_t capacity)
    : capacity_(std::max<uint64_t>(capacity, 1)),
      samples_(std::make_unique<float[]>(static_cast<size_t>(capacity_))) {}

uint64_t AudioRing::filled() const {
  // The read total is loaded first: it never passes the write total, so a write total loaded later
  // cannot be smaller and the subtraction cannot wrap.
  const uint64_t read = read_total_.load(std::memory_order_acquire);
  return write_total_.load(std::memory_order_acquire) - read;
}

uint64_t AudioRing::write_some(std::span<const float> samples) {
  const uint64_t written = write_total_.load(std::memory_order_relaxed);
  const uint64_t room = read_total_.load(std::memory_order_acquire) + capacity_ - written;
  const uint64_t count = std::min<uint64_t>(room, samples.size());
  // At most two runs: up to the end of the buffer, then from its start.
  const uint64_t at = written % capacity_;
  // With a capacity of 10, 8 written and 5 to store, 2 samples go to the end and 3 to the start.
  const uint64_t first = std::min(count, capacity_ - at);
  std::copy_n(samples.data(), first, samples_.get() + at);
  std::copy_n(samples.data() + first, count - first, samples_.get());
  write_total_.store(written + count, std::memory_order_release);
  return count;
}

uint64_t AudioRing::read_some(std::span<float> out) {
  const uint64_t read = read_total_.load(std::memory_order_relaxed);
  const uint64_t available = write_total_.load(std::memory_order_acquire) - read;
  const uint64_t count = std::min<uint64_t>(available, out.size());
  const uint64_t at = read % capacity_;
  const uint64_t first = std::min(count, capacity_ - at);
  std::copy_n(samples_.get() + at, first, out.data());
  std::copy_n(samples_.get(), count - first, out.data() + first);
  read_total_.store(read + count, std::memory_order_release);
  return count;
}

uint64_t audio_ring_capacity(uint16_t channels, uint32_t rate, uint32_t seconds) {
  // Widening the first factor keeps the whole product in 64 bits.
  return std::max<uint64_t>(uint64_t{channels} * rate * seconds, 1);
}

}  // namespace vc
