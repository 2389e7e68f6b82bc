#include "core/playback/frame_message.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "core/json/codec.h"

namespace vc {

uint32_t frame_stride(const FrameHeader& header) {
  if (header.format == FramePixelFormat::Nv12) return header.width;
  constexpr uint32_t kMaxRgbaWidth = uint32_t{1} << 30;
  if (header.width >= kMaxRgbaWidth) return std::numeric_limits<uint32_t>::max();
  return header.width * 4;
}

void serialize_frame_header(const FrameHeader& header, std::string& out) {
  JsonWriter writer(out);
  writer.begin_object();
  write_frame_header_member(writer, "seq", header.seq);
  write_json_member(writer, "width", header.width);
  write_json_member(writer, "height", header.height);
  write_json_member(writer, "stride", frame_stride(header));
  write_frame_header_member(writer, "format", header.format);
  write_frame_header_member(writer, "color_space", header.color_space);
  write_frame_header_member(writer, "range", header.range);
  write_json_member(writer, "output_pts_num", header.output_pts_num);
  write_json_member(writer, "output_pts_den", header.output_pts_den);
  write_json_member(writer, "is_opaque", true);
  write_optional_frame_header_member(writer, "seek_seq", header.seek_seq);
  if (header.burned_captions) write_json_member(writer, "burned_captions", true);
  writer.end_object();
}

// The buffers a pool holds between messages.
struct FrameBufferShelf {
  std::mutex mutex;
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, size_t>> buffers;  // with their capacities
};

namespace {

// Two frames in flight, one being written and one spare.
constexpr size_t kShelvedFrameBuffers = 4;
// Room a new buffer has beyond its first message, so that the next frame's
// header may be longer (a seq with more digits, a seek_seq).
constexpr size_t kFrameBufferSlack = 4096;
// A cache line.
constexpr size_t kPixelAlignment = 64;

std::string header_json(const FrameHeader& header) {
  std::string json;
  json.reserve(128);
  serialize_frame_header(header, json);
  return json;
}

// Writes the message into `out`, which holds at least its size.
void write_message(std::string_view json, std::span<const uint8_t> pixels, uint8_t* out) {
  const auto length = static_cast<uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
  std::memcpy(out + 4, json.data(), json.size());
  if (!pixels.empty()) std::memcpy(out + 4 + json.size(), pixels.data(), pixels.size());
}

}  // namespace

void FrameBufferReturn::operator()(uint8_t* bytes) const {
  std::unique_ptr<uint8_t[]> owned(bytes);
  if (!shelf || !owned) return;
  const std::lock_guard lock(shelf->mutex);
  if (shelf->buffers.size() < kShelvedFrameBuffers) {
    shelf->buffers.emplace_back(std::move(owned), capacity);
  }
}

FrameBufferPool::FrameBufferPool() : shelf_(std::make_shared<FrameBufferShelf>()) {}

std::unique_ptr<uint8_t[], FrameBufferReturn> FrameBufferPool::take(size_t size) {
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = size + kFrameBufferSlack;
  {
    const std::lock_guard lock(shelf_->mutex);
    auto& buffers = shelf_->buffers;
    const auto fits =
        std::ranges::find_if(buffers, [&](const auto& b) { return b.second >= size; });
    if (fits != buffers.end()) {
      buffer = std::move(fits->first);
      capacity = fits->second;
      buffers.erase(fits);
    } else if (!buffers.empty()) {
      // The frames grew: a buffer too small for them leaves the shelf.
      buffers.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  return {buffer.release(), FrameBufferReturn{shelf_, capacity}};
}

FrameMessage serialize_frame_message(const FrameHeader& header, std::span<const uint8_t> pixels) {
  const std::string json = header_json(header);
  FrameMessage message;
  message.size = 4 + json.size() + pixels.size();
  message.bytes.reset(std::make_unique_for_overwrite<uint8_t[]>(message.size).release());
  write_message(json, pixels, message.bytes.get());
  return message;
}

FrameMessage serialize_frame_message(const FrameHeader& header, std::span<const uint8_t> pixels,
                                     FrameBufferPool& pool) {
  const std::string json = header_json(header);
  FrameMessage message;
  message.size = 4 + json.size() + pixels.size();
  message.bytes = pool.take(message.size + kPixelAlignment);
  const auto pixels_at = reinterpret_cast<uintptr_t>(message.bytes.get()) + 4 + json.size();
  message.offset = (kPixelAlignment - pixels_at % kPixelAlignment) % kPixelAlignment;
  write_message(json, pixels, message.bytes.get() + message.offset);
  return message;
}

std::string frame_message_summary(std::span<const uint8_t> bytes) {
  uint32_t header_length = 0;
  const bool has_length = bytes.size() >= sizeof header_length;
  if (has_length) std::memcpy(&header_length, bytes.data(), sizeof header_length);
  const bool has_header = has_length && header_length <= bytes.size() - sizeof header_length;
  std::string out = R"({"header":)";
  if (has_header) {
    out.append(reinterpret_cast<const char*>(bytes.data()) + sizeof header_length, header_length);
  } else {
    out += "null";
  }
  const size_t pixels = has_header ? bytes.size() - sizeof header_length - header_length : 0;
  out += R"(,"pixel_bytes":)" + std::to_string(pixels) + "}";
  return out;
}

}  // namespace vc
