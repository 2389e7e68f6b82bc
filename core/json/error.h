// Reading failures of the JSON dialect and the words they are built from.
//
// A JsonError carries the exact message and, when the failure happened while
// reading JSON text, the line and column; text() is what reaches the user
// ("missing field `den` at line 1 column 9"). The builders below spell the
// serde-style messages so that every reader words its refusals the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json/number.h"

namespace vc {

struct JsonError {
  std::string message;
  size_t line = 0;  // 0 when the failure has no position
  size_t column = 0;

  bool has_position() const { return line != 0; }
  // The message, followed by " at line <line> column <column>" when placed.
  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

// What a reader met where it wanted something else.
struct Found {
  enum class Kind : uint8_t { Null, Boolean, Number, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  JsonNumber number;
  std::string_view text;  // the string's decoded text

  static Found null() { return {}; }
  static Found of_bool(bool value) {
    Found found = of(Kind::Boolean);
    found.boolean = value;
    return found;
  }
  static Found of_number(JsonNumber value) {
    Found found = of(Kind::Number);
    found.number = value;
    return found;
  }
  static Found of_string(std::string_view value) {
    Found found = of(Kind::String);
    found.text = value;
    return found;
  }
  static Found sequence() { return of(Kind::Sequence); }
  static Found map() { return of(Kind::Map); }

 private:
  static Found of(Kind kind) {
    Found found;
    found.kind = kind;
    return found;
  }
};

// "boolean `true`", "integer `-3`", "floating point `2.5`", "null", "sequence",
// "map", or "string " and the text in double quotes with backslash escapes.
std::string describe(const Found& found);

JsonError json_error(std::string message);
// "invalid type: <found>, expected <what>"
JsonError invalid_type(const Found& found, std::string_view what);
// "invalid value: <found>, expected <what>"
JsonError invalid_value(const Found& found, std::string_view what);
// "invalid length <n>, expected <what>"
JsonError invalid_length(size_t length, std::string_view what);
JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);
// "unknown variant `<name>`, expected <names>", the name shown as received.
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> names);

// The text in double quotes as failure texts show strings: a backslash before
// each double quote and backslash, \t \r \n \0, and other characters that do
// not print as \u{hex} (lower-case, no leading zeros).
std::string debug_quoted(std::string_view text);

// "<m> elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(size_t count);

}  // namespace vc
