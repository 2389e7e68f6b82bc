/*
 * Converts a caption style to and from JSON text, both directions resting on the same record
 * declaration.
 */
#include "core/project/caption_style.h"

namespace vc {

void serialize_caption_style(const CaptionStyle& style, std::string& out) {
  JsonWriter writer(out);
  write_json(writer, style);
}

std::expected<CaptionStyle, JsonError> caption_style_from_json_text(std::string_view text) {
  return read_json_text<CaptionStyle>(text);
}

}  // namespace vc
