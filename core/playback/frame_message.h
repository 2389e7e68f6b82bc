// The preview frame message, one binary message on the frame channel:
//
//   [header length L, u32 little-endian][FrameHeader as compact JSON][pixels]
//
// {"seq":0,"width":2,"height":2,"stride":8,"format":"rgba8",
//  "color_space":"bt709","range":"full","output_pts_num":0,"output_pts_den":1,
//  "is_opaque":true} then, only when present, "seek_seq" and
// "burned_captions":true. The front-end parses the header without touching the
// pixels: RGBA rows of width × 4 bytes, or NV12 luma then interleaved chroma,
// tightly packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/json/record.h"
#include "core/project/media_headers.h"

namespace vc {

struct FrameHeader {
  uint64_t seq = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  FramePixelFormat format = FramePixelFormat::Rgba8;
  FrameColorSpace color_space = FrameColorSpace::Bt709;
  FrameColorRange range = FrameColorRange::Full;
  int64_t output_pts_num = 0;  // the frame's programme time in seconds, num / den
  int64_t output_pts_den = 1;
  std::optional<uint64_t> seek_seq = std::nullopt;  // the seek or scrub request the frame answers
  bool burned_captions = false;
  bool operator==(const FrameHeader&) const = default;
};

// The record a header is read from (tools and tests); the message writes its
// own form, with "stride" and "is_opaque".
template <class = void>
constexpr auto json_record(RecordTag<FrameHeader>) {
  using H = FrameHeader;
  return record<H>(
      "FrameHeader", field("seq", &H::seq), field("width", &H::width), field("height", &H::height),
      field("format", &H::format), field("color_space", &H::color_space), field("range", &H::range),
      field("output_pts_num", &H::output_pts_num), field("output_pts_den", &H::output_pts_den),
      field("seek_seq", &H::seek_seq, Absent::Omit),
      defaulted_field("burned_captions", &H::burned_captions, false, Absent::OmitDefault));
}

// Bytes per row of the first plane: width × 4 for RGBA (all ones when that
// does not fit 32 bits), width for NV12.
[[nodiscard]] uint32_t frame_stride(const FrameHeader& header);

// The header's compact JSON, appended to `out`.
void serialize_frame_header(const FrameHeader& header, std::string& out);

// One allocation of exactly the message's size.
struct FrameMessage {
  std::unique_ptr<uint8_t[]> bytes = nullptr;
  size_t size = 0;
  [[nodiscard]] std::span<const uint8_t> view() const { return {bytes.get(), size}; }
};

[[nodiscard]] FrameMessage serialize_frame_message(const FrameHeader& header,
                                                   std::span<const uint8_t> pixels);

// A message of this layout as tools print it: {"header":<its JSON>,"pixel_bytes":N};
// a message too short for its header length shows the header null and no pixels.
[[nodiscard]] std::string frame_message_summary(std::span<const uint8_t> bytes);

}  // namespace vc
