/*
 * Writes thumbnail tiles and frame header members as JSON through a JsonWriter, and reads a
 * source's colour class from a parsed value. Apart from serialize_thumb_tile, which makes its own
 * writer, the writing functions add to an object that the caller has opened and must close, in the
 * order of the calls.
 */
#include "core/project/media_headers.h"

namespace vc {

void serialize_thumb_tile(const ThumbTile& tile, std::string& out) {
  JsonWriter writer(out);
  write_json(writer, tile);
}

void serialize_thumb_tiles_member(JsonWriter& header, std::string_view key,
                                  std::span<const ThumbTile> tiles) {
  header.key(key);
  header.begin_array();
  for (const ThumbTile& tile : tiles) write_json(header, tile);
  header.end_array();
}

void write_frame_header_member(JsonWriter& header, std::string_view key, uint64_t seq) {
  write_json_member(header, key, seq);
}

void write_frame_header_member(JsonWriter& header, std::string_view key, FramePixelFormat format) {
  write_json_member(header, key, format);
}

void write_frame_header_member(JsonWriter& header, std::string_view key, FrameColorSpace space) {
  write_json_member(header, key, space);
}

void write_frame_header_member(JsonWriter& header, std::string_view key, FrameColorRange range) {
  write_json_member(header, key, range);
}

void write_optional_frame_header_member(JsonWriter& header, std::string_view key,
                                        std::optional<uint64_t> seek_seq) {
  // Presence decides, not the number: a sequence of 0 is written.
  if (seek_seq) write_json_member(header, key, *seek_seq);
}

std::expected<SourceColorClass, JsonError> source_color_class_from_value(const Value& color) {
  // The choice reader also takes {"hdr":{}}; a probe record's colour does not.
  if (color.is_object() && color.members().size() == 1 && !color.members()[0].value.is_null()) {
    return std::unexpected(invalid_type(found_of(color.members()[0].value), "unit"));
  }
  // Names and objects with one null member get here along with everything else, such as {} or 709,
  // which the choice reader refuses.
  return read_value<SourceColorClass>(color);
}

}  // namespace vc
