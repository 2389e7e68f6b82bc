/*
 * Reads numbers, booleans and strings from JSON text for the codecs in codec.h. Each reader peeks
 * before it consumes, so a value of another kind fails with the name of the expected type, while
 * failures inside the value come from the text reader unchanged.
 */
#include "core/json/codec.h"

#include <charconv>
#include <cmath>

namespace vc {

// Integers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
double JsonCodec<double>::as_double(const JsonNumber& number) {
  switch (number.kind) {
    case NumberKind::Unsigned:
      return static_cast<double>(number.unsigned_value);
    case NumberKind::Signed:
      return static_cast<double>(number.signed_value);
    case NumberKind::Double:
      return number.double_value;
  }
  return 0;
}

std::expected<double, JsonError> JsonCodec<double>::read(TextReader& reader) {
  if (!starts_number(reader.peek())) return std::unexpected(reader.invalid_type("f64"));
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  return as_double(*number);
}

std::expected<float, JsonError> JsonCodec<float>::read(TextReader& reader) {
  if (!starts_number(reader.peek())) return std::unexpected(reader.invalid_type("f32"));
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  return static_cast<float>(JsonCodec<double>::as_double(*number));
}

// Goes through the decimal text because a plain cast would expose the float's error: 0.1f becomes
// the double 0.1 here.
Value JsonCodec<float>::to_value(float value) {
  if (!std::isfinite(value)) return Value();
  std::string text;
  append_float(text, value);
  double wide = 0;
  std::from_chars(text.data(), text.data() + text.size(), wide);
  return Value(wide);
}

std::expected<bool, JsonError> JsonCodec<bool>::read(TextReader& reader) {
  const int c = reader.peek();
  // The first letter settles the type, so null is refused here; OptionalCodec takes it before
  // calling this.
  if (c != 't' && c != 'f') return std::unexpected(reader.invalid_type("a boolean"));
  auto word = reader.read_word();
  if (!word) return std::unexpected(word.error());
  return *word == 't';
}

std::expected<std::string, JsonError> JsonCodec<std::string>::read(TextReader& reader) {
  if (reader.peek() != '"') return std::unexpected(reader.invalid_type("a string"));
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

}  // namespace vc
