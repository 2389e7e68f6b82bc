/*
 * Turns a choice's name into its position in the name list, which the codec in choice.h casts to
 * the enum. The text reader takes a bare string or an object with one key and a null value, and
 * passes the name to match_name either way. Name failures carry no position of their own, so they
 * go through reader.placed on the way out.
 */
#include "core/json/choice.h"

namespace vc {

std::expected<size_t, JsonError> match_name(std::string_view name, const NameTable& table) {
  const auto names = table.names;
  if (table.slots.empty()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
  } else {
    const size_t mask = table.slots.size() - 1;
    // The mask works as a remainder because the slot count is a power of two: three names give 8
    // slots and mask 7, and a probe at slot 7 wraps to 0. An unknown name ends the loop only at an
    // empty slot, so a table must have one.
    for (size_t slot = name_hash(name) & mask; table.slots[slot] != kNoName;
         slot = (slot + 1) & mask) {
      if (names[table.slots[slot]] == name) return table.slots[slot];
    }
  }
  return std::unexpected(unknown_variant(name, names));
}

std::expected<size_t, JsonError> read_choice_index(TextReader& reader,
                                                   std::span<const std::string_view> names) {
  const int c = reader.peek();
  if (c == '"') {
    auto name = reader.read_string();
    if (!name) return std::unexpected(name.error());
    auto index = match_name(*name, names);
    if (!index) return reader.placed(index.error());
    return index;
  }
  if (c == kJsonEnd) return std::unexpected(reader.syntax_error("EOF while parsing a value"));
  if (c != '{') return std::unexpected(reader.syntax_error("expected value"));

  auto nesting = reader.enter();
  if (!nesting) return std::unexpected(nesting.error());
  const int key = reader.peek();
  if (key == '}') return std::unexpected(reader.syntax_error("expected value"));
  if (key == kJsonEnd) return std::unexpected(reader.syntax_error("EOF while parsing a value"));
  if (key != '"') return std::unexpected(reader.syntax_error("key must be a string"));
  auto name = reader.read_string();
  if (!name) return std::unexpected(name.error());
  auto index = match_name(*name, names);
  if (!index) return reader.placed(index.error());
  if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
  // Only null is taken here; an empty object, accepted from buffered content, fails in text.
  if (reader.peek() != 'n') return std::unexpected(reader.invalid_type("unit"));
  if (auto word = reader.read_word(); !word) return std::unexpected(word.error());
  const int end = reader.peek();
  if (end == kJsonEnd) return std::unexpected(reader.syntax_error("EOF while parsing an object"));
  if (end != '}') return std::unexpected(reader.syntax_error("expected value"));
  reader.eat();
  return index;
}

}  // namespace vc
