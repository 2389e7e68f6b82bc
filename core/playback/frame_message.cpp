/*
 * Lays out a preview frame as a single buffer and describes such a buffer as text. The header is
 * turned to JSON first, because its length decides both the allocation and where the pixels start;
 * the summary walks the same layout back, checking the length before it trusts it.
 */
#include "core/playback/frame_message.h"

#include <cstring>
#include <limits>

#include "core/json/codec.h"

namespace vc {

uint32_t frame_stride(const FrameHeader& header) {
  if (header.format == FramePixelFormat::Nv12) return header.width;
  constexpr uint32_t kMaxRgbaWidth = uint32_t{1} << 30;
  // At 2^30 the product would wrap to 0; one pixel less gives 4,294,967,292, the largest exact
  // stride.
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
  // Written only when true, so a reader must take absence as false.
  if (header.burned_captions) write_json_member(writer, "burned_captions", true);
  writer.end_object();
}

FrameMessage serialize_frame_message(const FrameHeader& header, std::span<const uint8_t> pixels) {
  std::string json;
  json.reserve(128);
  serialize_frame_header(header, json);
  const auto length = static_cast<uint32_t>(json.size());

  FrameMessage message;
  message.size = 4 + json.size() + pixels.size();
  // Left uninitialised on purpose: the three copies below fill every byte, so zeroing would be
  // wasted work.
  message.bytes = std::make_unique_for_overwrite<uint8_t[]>(message.size);
  uint8_t* out = message.bytes.get();
  // Shifting puts the lowest byte first on any host: a length of 300 becomes 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
  std::memcpy(out + 4, json.data(), json.size());
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!pixels.empty()) std::memcpy(out + 4 + json.size(), pixels.data(), pixels.size());
  return message;
}

std::string frame_message_summary(std::span<const uint8_t> bytes) {
  uint32_t header_length = 0;
  const bool has_length = bytes.size() >= sizeof header_length;
  if (has_length) std::memcpy(&header_length, bytes.data(), sizeof header_length);
  // Subtracting from the size, already known to be at least 4, cannot wrap, whereas adding 4 to a
  // huge header length could where size_t is 32 bits.
  const bool has_header = has_length && header_length <= bytes.size() - sizeof header_length;
  std::string out = R"({"header":)";
  if (has_header) {
    // The header bytes are copied as they are, without parsing, so the output is valid JSON only
    // if they are.
    out.append(reinterpret_cast<const char*>(bytes.data()) + sizeof header_length, header_length);
  } else {
    out += "null";
  }
  const size_t pixels = has_header ? bytes.size() - sizeof header_length - header_length : 0;
  out += R"(,"pixel_bytes":)" + std::to_string(pixels) + "}";
  return out;
}

}  // namespace vc
