/*
 * Words JSON read failures and packs them into JsonError values. A wrong type or value goes
 * through describe() first, and json_error() then wraps the finished sentence with its position
 * left at 0; text() adds line and column only once a caller has set a line. Strings in describe()
 * and debug_quoted() share one escaping path, which decodes UTF-8 character by character and
 * consults a sorted table of ranges. Names and keys in the other builders go in unescaped.
 */
#include "core/json/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vc {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Characters a failure text shows as \u{..} rather than as themselves: controls,
// separators and spaces other than the ASCII space, format characters, private
// use, and the common blocks of combining marks. Sorted, disjoint.
constexpr std::array kEscapedRanges{
    CodeRange{0x0000, 0x001F},   CodeRange{0x007F, 0x00A0},    CodeRange{0x00AD, 0x00AD},
    CodeRange{0x0300, 0x036F},   CodeRange{0x0483, 0x0489},    CodeRange{0x0591, 0x05BD},
    CodeRange{0x0600, 0x0605},   CodeRange{0x0610, 0x061A},    CodeRange{0x061C, 0x061C},
    CodeRange{0x064B, 0x065F},   CodeRange{0x06DD, 0x06DD},    CodeRange{0x070F, 0x070F},
    CodeRange{0x1680, 0x1680},   CodeRange{0x180E, 0x180E},    CodeRange{0x1AB0, 0x1AFF},
    CodeRange{0x1DC0, 0x1DFF},   CodeRange{0x2000, 0x200F},    CodeRange{0x2028, 0x202F},
    CodeRange{0x205F, 0x2064},   CodeRange{0x2066, 0x206F},    CodeRange{0x20D0, 0x20FF},
    CodeRange{0x3000, 0x3000},   CodeRange{0xE000, 0xF8FF},    CodeRange{0xFE00, 0xFE0F},
    CodeRange{0xFE20, 0xFE2F},   CodeRange{0xFEFF, 0xFEFF},    CodeRange{0xFFF9, 0xFFFB},
    CodeRange{0xFFFE, 0xFFFF},   CodeRange{0xE0001, 0xE0001},  CodeRange{0xE0020, 0xE007F},
    CodeRange{0xE0100, 0xE01EF}, CodeRange{0xF0000, 0x10FFFF},
};

// upper_bound finds the first range starting after c, so only the range before it can hold c. For
// U+00E9 that is 0x00AD to 0x00AD, which ends too early, so the answer is false. This relies on
// the table staying sorted and disjoint.
bool shown_escaped(char32_t c) {
  auto it = std::upper_bound(kEscapedRanges.begin(), kEscapedRanges.end(), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  // The begin() test comes first because std::prev needs a range to step back to.
  return it != kEscapedRanges.begin() && c <= std::prev(it)->last;
}

// Decodes one character of valid UTF-8 at text[i] and advances i.
char32_t next_char(std::string_view text, size_t& i) {
  // The lead byte is read unchecked, so i must be below text.size() on entry.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three following
  // bytes. For C3 A9 it leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra && i < text.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c;
}

// Adds to what out already holds; describe() relies on this for its leading word.
void append_debug_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = next_char(text, i);
    switch (c) {
      case U'\0':
        out += "\\0";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (shown_escaped(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
      // Copies the character's original bytes, which spares encoding c again.
      out.append(text, start, i - start);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_string(out, text);
  return out;
}

std::string JsonError::text() const {
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe(const Found& found) {
  std::string out;
  switch (found.kind) {
    case Found::Kind::Null:
      return "null";
    case Found::Kind::Boolean:
      return found.boolean ? "boolean `true`" : "boolean `false`";
    case Found::Kind::Number:
      out = found.number.kind == NumberKind::Double ? "floating point `" : "integer `";
      append_number(out, found.number);
      out.push_back('`');
      return out;
    case Found::Kind::String:
      out = "string ";
      append_debug_string(out, found.text);
      return out;
    case Found::Kind::Sequence:
      return "sequence";
    case Found::Kind::Map:
      return "map";
  }
  // Reached only when kind is none of the enumerators; the text is then empty.
  return out;
}

JsonError json_error(std::string message) {
  return JsonError{.message = std::move(message)};
}

JsonError invalid_type(const Found& found, std::string_view what) {
  return json_error(fmt::format("invalid type: {}, expected {}", describe(found), what));
}

JsonError invalid_value(const Found& found, std::string_view what) {
  return json_error(fmt::format("invalid value: {}, expected {}", describe(found), what));
}

JsonError invalid_length(size_t length, std::string_view what) {
  return json_error(fmt::format("invalid length {}, expected {}", length, what));
}

JsonError missing_field(std::string_view key) {
  return json_error(fmt::format("missing field `{}`", key));
}

JsonError duplicate_field(std::string_view key) {
  return json_error(fmt::format("duplicate field `{}`", key));
}

JsonError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string list;
  if (names.empty()) {
    list = "there are no variants";
  } else if (names.size() == 1) {
    list = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    list = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    // Names a, b and c are listed with commas alone, with no "or" before the last.
    list = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) list += ", ";
      fmt::format_to(std::back_inserter(list), "`{}`", names[i]);
    }
  }
  return json_error(fmt::format("unknown variant `{}`, expected {}", name, list));
}

std::string elements_in_sequence(size_t count) {
  return count == 1 ? "1 element in sequence" : fmt::format("{} elements in sequence", count);
}

}  // namespace vc
