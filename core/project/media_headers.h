// Pieces of the JSON headers that open two binary messages to the front-end:
// the thumbnails reply ({"tiles":[ThumbTile,…]}) and the preview frame, whose
// header members "seq", "format", "color_space", "range" and "seek_seq" are
// written here. Also the colour class of a source, read from the "color"
// member of its stored probe record.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"

namespace vc {

// One picture of a thumbnails or launcher-frames reply. `offset` counts from
// the first byte after the JSON header: the sum of the `len` of the tiles
// before it.
struct ThumbTile {
  int64_t t_micros = 0;    // asked for
  int64_t pts_micros = 0;  // of the frame decoded
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t offset = 0;
  uint32_t len = 0;
  bool operator==(const ThumbTile&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<ThumbTile>) {
  return record<ThumbTile>("ThumbTile", field("tMicros", &ThumbTile::t_micros),
                           field("ptsMicros", &ThumbTile::pts_micros),
                           field("width", &ThumbTile::width), field("height", &ThumbTile::height),
                           field("offset", &ThumbTile::offset), field("len", &ThumbTile::len));
}

// {"tMicros":1000000,"ptsMicros":966667,"width":160,"height":90,"offset":0,"len":57600}
void serialize_thumb_tile(const ThumbTile& tile, std::string& out);
// Into the open header object: the key and the tiles as an array ([] for none).
void serialize_thumb_tiles_member(JsonWriter& header, std::string_view key,
                                  std::span<const ThumbTile> tiles);

enum class FramePixelFormat : uint8_t { Rgba8, Nv12 };
enum class FrameColorSpace : uint8_t { Bt709, Bt601, Srgb };
enum class FrameColorRange : uint8_t { Full, Limited };

constexpr auto json_choice(ChoiceTag<FramePixelFormat>) {
  return choice<FramePixelFormat>("rgba8", "nv12");
}
constexpr auto json_choice(ChoiceTag<FrameColorSpace>) {
  return choice<FrameColorSpace>("bt709", "bt601", "srgb");
}
constexpr auto json_choice(ChoiceTag<FrameColorRange>) {
  return choice<FrameColorRange>("full", "limited");
}

// The frame header's members, each appended to the open header object.
void write_frame_header_member(JsonWriter& header, std::string_view key, uint64_t seq);
void write_frame_header_member(JsonWriter& header, std::string_view key, FramePixelFormat format);
void write_frame_header_member(JsonWriter& header, std::string_view key, FrameColorSpace space);
void write_frame_header_member(JsonWriter& header, std::string_view key, FrameColorRange range);
// The seek sequence only when there is one; never null.
void write_optional_frame_header_member(JsonWriter& header, std::string_view key,
                                        std::optional<uint64_t> seek_seq);

enum class SourceColorClass : uint8_t { Bt709, Bt601, Hdr };

constexpr auto json_choice(ChoiceTag<SourceColorClass>) {
  return choice<SourceColorClass>("bt709", "bt601", "hdr");
}

// "bt709", "bt601" or "hdr", or an object whose one member has such a name as
// its key and null as its value ({"hdr":null}); anything else fails. A caller
// treats a failure like a probe record without "color".
[[nodiscard]] std::expected<SourceColorClass, JsonError> source_color_class_from_value(
    const Value& color);

}  // namespace vc
