// The lock-free single-producer, single-consumer ring between a play's
// producer thread and the device callback. Each side moves its samples first
// and then publishes its new total with release order, and reads the other
// side's total with acquire order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace vc {

class AudioRing {
 public:
  // Zero-filled; a capacity of 0 counts as 1.
  explicit AudioRing(uint64_t capacity);

  uint64_t capacity() const { return capacity_; }
  // write_total − read_total, as the reader sees it.
  uint64_t filled() const;

  // Producer side: stores as many of the samples as there is room for and
  // publishes them; the number stored.
  uint64_t write_some(std::span<const float> samples);
  // Consumer side: takes up to out.size() samples; the number taken.
  uint64_t read_some(std::span<float> out);

  uint64_t write_total() const { return write_total_.load(std::memory_order_acquire); }
  uint64_t read_total() const { return read_total_.load(std::memory_order_acquire); }

 private:
  uint64_t capacity_;
  std::unique_ptr<float[]> samples_;
  std::atomic<uint64_t> write_total_{0};  // written only by the producer
  std::atomic<uint64_t> read_total_{0};   // written only by the consumer
};

// Interleaved samples of `channels` channels for `seconds` at `rate`, at
// least 1: four seconds of programme is what a play's ring holds.
uint64_t audio_ring_capacity(uint16_t channels, uint32_t rate, uint32_t seconds = 4);

}  // namespace vc
