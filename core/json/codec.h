// Typed JSON reading and writing: JsonCodec<T> says how one type is read from
// JSON text, from buffered content and from the value tree, and how it is
// written as text and built as a value tree.
//
// This header holds the codecs of the field kinds (integers, sizes, doubles,
// booleans, strings, optional values, lists, maps keyed by id) and the entry points every
// caller uses:
//
//   read_json_text<T>(text)    one whole document; "trailing characters" after it
//   read_content<T>(content)   from buffered content
//   read_value<T>(value)       from a value tree, by the buffered-content rules
//   write_json(writer, value), to_json_text(value), write_json_member(...)
//   to_value(value), insert_json_value_member(...)
//
// Records, choices and tagged choices get their codecs from record.h, choice.h
// and tagged.h. A codec provides any of:
//   static std::expected<T, JsonError> read(TextReader&);
//   template <ObjectOrder O> static std::expected<T, JsonError> read(const BasicNode<O>&);
//   static void write(JsonWriter&, const T&);
//   static Value to_value(const T&);
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/error.h"
#include "core/json/node.h"
#include "core/json/text_reader.h"
#include "core/json/writer.h"

namespace vc {

template <class T>
struct JsonCodec;

// ---- integers ----

template <class I>
concept JsonInteger = std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char>;

// "i64", "u8", ...
template <JsonInteger I>
constexpr std::string_view integer_name() {
  constexpr bool kSigned = std::signed_integral<I>;
  switch (sizeof(I)) {
    case 1:
      return kSigned ? "i8" : "u8";
    case 2:
      return kSigned ? "i16" : "u16";
    case 4:
      return kSigned ? "i32" : "u32";
    default:
      return kSigned ? "i64" : "u64";
  }
}

template <JsonInteger I>
[[nodiscard]] std::expected<I, JsonError> integer_from(const JsonNumber& number,
                                                       std::string_view what) {
  switch (number.kind) {
    case NumberKind::Unsigned:
      if (std::in_range<I>(number.unsigned_value)) return static_cast<I>(number.unsigned_value);
      break;
    case NumberKind::Signed:
      if (std::in_range<I>(number.signed_value)) return static_cast<I>(number.signed_value);
      break;
    case NumberKind::Double:
      return std::unexpected(invalid_type(Found::of_number(number), what));
  }
  return std::unexpected(invalid_value(Found::of_number(number), what));
}

// The number a node holds, if it holds one.
template <ObjectOrder O>
std::optional<JsonNumber> number_of(const BasicNode<O>& node) {
  switch (node.kind()) {
    case NodeKind::Unsigned:
      return JsonNumber::of_unsigned(node.as_unsigned());
    case NodeKind::Signed:
      return JsonNumber::of_signed(node.as_signed());
    case NodeKind::Double:
      return JsonNumber::of_double(node.as_double());
    default:
      return std::nullopt;
  }
}

inline bool starts_number(int c) {
  return c == '-' || (c >= '0' && c <= '9');
}

template <JsonInteger I>
inline constexpr std::string_view kIntegerName = integer_name<I>();

// An integer field; kWhat is its name in failure texts.
template <JsonInteger I, const std::string_view& kWhat = kIntegerName<I>>
struct IntegerCodec {
  [[nodiscard]] static std::expected<I, JsonError> read(TextReader& reader) {
    if (!starts_number(reader.peek())) return std::unexpected(reader.invalid_type(kWhat));
    auto number = reader.read_number();
    if (!number) return std::unexpected(number.error());
    auto value = integer_from<I>(*number, kWhat);
    if (!value) return reader.placed(value.error());
    return value;
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<I, JsonError> read(const BasicNode<O>& node) {
    const auto number = number_of(node);
    if (!number || number->kind == NumberKind::Double) {
      return std::unexpected(invalid_type(found_of(node), kWhat));
    }
    return integer_from<I>(*number, kWhat);
  }
  static void write(JsonWriter& writer, I value) { writer.integer(value); }
  static Value to_value(I value) { return Value(value); }
};

template <JsonInteger I>
struct JsonCodec<I> : IntegerCodec<I> {};

// A count or a position: the u64 range, named "usize" in failure texts
// ("invalid value: integer `-1`, expected usize"). Use it with field<SizeCodec>.
inline constexpr std::string_view kSizeName = "usize";
using SizeCodec = IntegerCodec<uint64_t, kSizeName>;

// ---- ids ----

// A type that names the integer it wraps as IdNumber, held in `value`, and is
// made from it: written and read as that bare integer.
template <class T>
concept JsonId = JsonInteger<typename T::IdNumber> && requires(T id) {
  { id.value } -> std::convertible_to<typename T::IdNumber>;
  T(typename T::IdNumber{});
};

template <JsonId T>
struct JsonCodec<T> {
  using Number = IntegerCodec<typename T::IdNumber>;

  [[nodiscard]] static std::expected<T, JsonError> read(TextReader& reader) {
    auto number = Number::read(reader);
    if (!number) return std::unexpected(number.error());
    return T(*number);
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<T, JsonError> read(const BasicNode<O>& node) {
    auto number = Number::read(node);
    if (!number) return std::unexpected(number.error());
    return T(*number);
  }
  static void write(JsonWriter& writer, T id) { Number::write(writer, id.value); }
  static Value to_value(T id) { return Number::to_value(id.value); }
};

// The integer of a map key: an integer itself or an id's number.
template <class K>
struct MapKey {
  using Number = K;
  static K from(Number number) { return number; }
  static Number number(K key) { return key; }
};
template <JsonId K>
struct MapKey<K> {
  using Number = typename K::IdNumber;
  static K from(Number number) { return K(number); }
  static Number number(K key) { return key.value; }
};

template <class K>
concept JsonMapKey = JsonInteger<K> || JsonId<K>;

// ---- doubles, booleans, strings ----

template <>
struct JsonCodec<double> {
  [[nodiscard]] static std::expected<double, JsonError> read(TextReader& reader);
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<double, JsonError> read(const BasicNode<O>& node) {
    const auto number = number_of(node);
    if (!number) return std::unexpected(invalid_type(found_of(node), "f64"));
    return as_double(*number);
  }
  static void write(JsonWriter& writer, double value) { writer.number(value); }
  static Value to_value(double value) { return Value(value); }
  static double as_double(const JsonNumber& number);
};

// A 32-bit float: read as a double and narrowed, written at its own precision.
template <>
struct JsonCodec<float> {
  [[nodiscard]] static std::expected<float, JsonError> read(TextReader& reader);
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<float, JsonError> read(const BasicNode<O>& node) {
    const auto number = number_of(node);
    if (!number) return std::unexpected(invalid_type(found_of(node), "f32"));
    return static_cast<float>(JsonCodec<double>::as_double(*number));
  }
  static void write(JsonWriter& writer, float value) { writer.number(value); }
  // The double nearest the float's shortest decimal, so that the tree writes the
  // same digits; null when not finite.
  static Value to_value(float value);
};

template <>
struct JsonCodec<bool> {
  [[nodiscard]] static std::expected<bool, JsonError> read(TextReader& reader);
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<bool, JsonError> read(const BasicNode<O>& node) {
    if (node.kind() != NodeKind::Boolean) {
      return std::unexpected(invalid_type(found_of(node), "a boolean"));
    }
    return node.as_bool();
  }
  static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
  static Value to_value(bool value) { return Value(value); }
};

template <>
struct JsonCodec<std::string> {
  [[nodiscard]] static std::expected<std::string, JsonError> read(TextReader& reader);
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<std::string, JsonError> read(const BasicNode<O>& node) {
    if (node.kind() != NodeKind::String) {
      return std::unexpected(invalid_type(found_of(node), "a string"));
    }
    return std::string(node.as_string());
  }
  static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
  static Value to_value(const std::string& value) { return Value(value); }
};

// ---- optional values: null is absent ----

template <class T, class Inner = JsonCodec<T>>
struct OptionalCodec {
  [[nodiscard]] static std::expected<std::optional<T>, JsonError> read(TextReader& reader) {
    if (reader.peek() == 'n') {
      if (auto word = reader.read_word(); !word) return std::unexpected(word.error());
      return std::optional<T>();
    }
    auto value = Inner::read(reader);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<std::optional<T>, JsonError> read(const BasicNode<O>& node) {
    if (node.is_null()) return std::optional<T>();
    auto value = Inner::read(node);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }
  static void write(JsonWriter& writer, const std::optional<T>& value) {
    if (value) {
      Inner::write(writer, *value);
    } else {
      writer.null();
    }
  }
  static Value to_value(const std::optional<T>& value) {
    return value ? Inner::to_value(*value) : Value();
  }
};

template <class T>
struct JsonCodec<std::optional<T>> : OptionalCodec<T> {};

// ---- lists ----

template <class T, class Element = JsonCodec<T>>
struct ListCodec {
  [[nodiscard]] static std::expected<std::vector<T>, JsonError> read(TextReader& reader) {
    if (reader.peek() != '[') return std::unexpected(reader.invalid_type("a sequence"));
    auto nesting = reader.enter();
    if (!nesting) return std::unexpected(nesting.error());
    std::vector<T> out;
    auto body = read_elements(reader, out);
    auto end = reader.end_array();
    if (!body) return reader.placed(body.error());
    if (!end) return std::unexpected(end.error());
    return out;
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<std::vector<T>, JsonError> read(const BasicNode<O>& node) {
    if (!node.is_array()) return std::unexpected(invalid_type(found_of(node), "a sequence"));
    std::vector<T> out;
    out.reserve(node.elements().size());
    for (const auto& element : node.elements()) {
      auto value = Element::read(element);
      if (!value) return std::unexpected(value.error());
      out.push_back(std::move(*value));
    }
    return out;
  }
  static void write(JsonWriter& writer, const std::vector<T>& values) {
    writer.begin_array();
    for (const auto& value : values) Element::write(writer, value);
    writer.end_array();
  }
  static Value to_value(const std::vector<T>& values) {
    Value::Array elements;
    elements.reserve(values.size());
    for (const auto& value : values) elements.push_back(Element::to_value(value));
    return Value(std::move(elements));
  }

 private:
  [[nodiscard]] static std::expected<void, JsonError> read_elements(TextReader& reader,
                                                                    std::vector<T>& out) {
    bool first = true;
    while (true) {
      auto more = reader.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto value = Element::read(reader);
      if (!value) return std::unexpected(value.error());
      out.push_back(std::move(*value));
    }
  }
};

template <class T>
struct JsonCodec<std::vector<T>> : ListCodec<T> {};

// ---- maps keyed by id: {"7":…,"12":…}, ascending ids, a repeated id's later
// value kept ----

// The integer held directly inside a key's quotes, by the text rules.
template <JsonInteger K>
[[nodiscard]] std::expected<K, JsonError> integer_key(std::string_view key) {
  const auto unplaced = [](JsonError error) {
    error.line = error.column = 0;
    return std::unexpected(std::move(error));
  };
  if (key.empty() || !starts_number(static_cast<unsigned char>(key[0]))) {
    return std::unexpected(json_error("invalid value: expected key to be a number in quotes"));
  }
  TextReader reader(key);
  auto number = reader.read_number();
  if (!number) return unplaced(number.error());
  if (reader.offset() != key.size()) return std::unexpected(json_error("expected `\"`"));
  return integer_from<K>(*number, integer_name<K>());
}

template <JsonMapKey K, class V>
struct JsonCodec<std::map<K, V>> {
  using Map = std::map<K, V>;
  using Key = MapKey<K>;
  using KeyNumber = typename Key::Number;

  [[nodiscard]] static std::expected<Map, JsonError> read(TextReader& reader) {
    if (reader.peek() != '{') return std::unexpected(reader.invalid_type("a map"));
    auto nesting = reader.enter();
    if (!nesting) return std::unexpected(nesting.error());
    Map out;
    auto body = read_members(reader, out);
    auto end = reader.end_object();
    if (!body) return reader.placed(body.error());
    if (!end) return std::unexpected(end.error());
    return out;
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<Map, JsonError> read(const BasicNode<O>& node) {
    if (!node.is_object()) return std::unexpected(invalid_type(found_of(node), "a map"));
    Map out;
    for (const auto& member : node.members()) {
      auto key = integer_key<KeyNumber>(member.key);
      if (!key) return std::unexpected(key.error());
      auto value = JsonCodec<V>::read(member.value);
      if (!value) return std::unexpected(value.error());
      // Ids are written in order, so the end is almost always the right place.
      out.insert_or_assign(out.end(), Key::from(*key), std::move(*value));
    }
    return out;
  }
  static void write(JsonWriter& writer, const Map& map) {
    writer.begin_object();
    std::string key;
    for (const auto& [id, value] : map) {
      key.clear();
      append_integer(key, Key::number(id));
      writer.key(key);
      JsonCodec<V>::write(writer, value);
    }
    writer.end_object();
  }
  static Value to_value(const Map& map) {
    typename Value::Object members;
    for (const auto& [id, value] : map) {
      std::string key;
      append_integer(key, Key::number(id));
      members.push_back({std::move(key), JsonCodec<V>::to_value(value)});
    }
    return Value::from_members(std::move(members));
  }

 private:
  [[nodiscard]] static std::expected<void, JsonError> read_members(TextReader& reader, Map& out) {
    bool first = true;
    while (true) {
      auto more = reader.next_key(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto number = reader.read_number_key();
      if (!number) return std::unexpected(number.error());
      auto key = integer_from<KeyNumber>(*number, integer_name<KeyNumber>());
      if (!key) return reader.placed(key.error());
      if (auto quote = reader.end_number_key(); !quote) return quote;
      if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
      auto value = JsonCodec<V>::read(reader);
      if (!value) return std::unexpected(value.error());
      // Ids are written in order, so the end is almost always the right place.
      out.insert_or_assign(out.end(), Key::from(*key), std::move(*value));
    }
  }
};

// ---- maps keyed by text: {"a":…,"b":…}, a repeated key's later value kept ----

template <class V, class Compare>
struct JsonCodec<std::map<std::string, V, Compare>> {
  using Map = std::map<std::string, V, Compare>;

  template <ObjectOrder O>
  [[nodiscard]] static std::expected<Map, JsonError> read(const BasicNode<O>& node) {
    if (!node.is_object()) return std::unexpected(invalid_type(found_of(node), "a map"));
    Map out;
    for (const auto& member : node.members()) {
      auto value = JsonCodec<V>::read(member.value);
      if (!value) return std::unexpected(value.error());
      out.insert_or_assign(std::string(member.key.view()), std::move(*value));
    }
    return out;
  }
  static void write(JsonWriter& writer, const Map& map) {
    writer.begin_object();
    for (const auto& [key, value] : map) {
      writer.key(key);
      JsonCodec<V>::write(writer, value);
    }
    writer.end_object();
  }
  static Value to_value(const Map& map) {
    typename Value::Object members;
    for (const auto& [key, value] : map) members.push_back({key, JsonCodec<V>::to_value(value)});
    return Value::from_members(std::move(members));
  }
};

// ---- any JSON value, kept as buffered content or as a value tree ----

template <>
struct JsonCodec<Content> {
  [[nodiscard]] static std::expected<Content, JsonError> read(TextReader& reader) {
    return read_content_node(reader);
  }
  [[nodiscard]] static std::expected<Content, JsonError> read(const Content& node) { return node; }
  static void write(JsonWriter& writer, const Content& node) { write_node(writer, node); }
};

template <>
struct JsonCodec<Value> {
  [[nodiscard]] static std::expected<Value, JsonError> read(TextReader& reader) {
    return read_value_node(reader);
  }
  [[nodiscard]] static std::expected<Value, JsonError> read(const Value& node) { return node; }
  static void write(JsonWriter& writer, const Value& node) { write_node(writer, node); }
  static Value to_value(const Value& node) { return node; }
};

// ---- entry points ----

template <class T>
[[nodiscard]] std::expected<T, JsonError> read_json_text(std::string_view text) {
  TextReader reader(text);
  auto value = JsonCodec<T>::read(reader);
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return value;
}

template <class T>
[[nodiscard]] std::expected<T, JsonError> read_content(const Content& node) {
  return JsonCodec<T>::read(node);
}

template <class T>
[[nodiscard]] std::expected<T, JsonError> read_value(const Value& node) {
  return JsonCodec<T>::read(node);
}

template <class T>
void write_json(JsonWriter& writer, const T& value) {
  JsonCodec<T>::write(writer, value);
}

template <class T>
std::string to_json_text(const T& value) {
  std::string out;
  JsonWriter writer(out);
  write_json(writer, value);
  return out;
}

// One member of the open object: its key, then the value.
template <class T>
void write_json_member(JsonWriter& writer, std::string_view key, const T& value) {
  writer.key(key);
  write_json(writer, value);
}

template <class T>
Value to_value(const T& value) {
  return JsonCodec<T>::to_value(value);
}

// Sets one member of a value-tree object, replacing what the key held.
template <class T>
void insert_json_value_member(Value& object, std::string key, const T& value) {
  object.set(std::move(key), to_value(value));
}

}  // namespace vc
