/*
 * Words the failure texts for tagged choices and reads a tag from JSON text, where only a string
 * will do.
 */
#include "core/json/tagged.h"

#include <fmt/format.h>

namespace vc {

std::string internally_tagged_what(std::string_view type) {
  return fmt::format("internally tagged enum {}", type);
}

std::string variant_index_range(size_t count) {
  return fmt::format("variant index 0 <= i < {}", count);
}

std::expected<size_t, JsonError> read_variant_name(TextReader& reader, const NameTable& names) {
  if (reader.peek() != '"') return std::unexpected(reader.invalid_type("variant identifier"));
  auto name = reader.read_string();
  if (!name) return std::unexpected(name.error());
  auto index = match_name(*name, names);
  // The lookup's error carries no position, so the reader adds its own before returning it.
  if (!index) return reader.placed(index.error());
  return index;
}

}  // namespace vc
