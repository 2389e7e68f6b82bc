// Choices without data: an enum whose JSON form is the name of its value.
//
//   constexpr auto json_choice(ChoiceTag<Direction>) {
//     return choice<Direction>("earlier", "later");
//   }
//
// Names are listed in the enum's declaration order (the first is value 0).
// Written as the name's string. Read from text as the string, or as an object
// {"<name>":null}; from buffered content as the string, or an object with one
// member whose value is null or {}.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/json/codec.h"

namespace vc {

template <class E>
struct ChoiceTag {};

template <class E>
concept JsonChoice = std::is_enum_v<E> && requires {
  json_choice(ChoiceTag<E>{});
};

template <class E, size_t N>
struct ChoiceDesc {
  std::array<std::string_view, N> names;
};

template <class E, class... Names>
constexpr ChoiceDesc<E, sizeof...(Names)> choice(Names... names) {
  return {{std::string_view(names)...}};
}

// A list of names and, when given, their positions in the bytewise order of the
// names, so that a long list is searched by halving rather than name by name.
// Failure texts list the names in their own order.
struct NameTable {
  NameTable(std::span<const std::string_view> list) : names(list) {}
  template <size_t N>
  NameTable(const std::array<std::string_view, N>& list) : names(list) {}
  NameTable(std::span<const std::string_view> list, std::span<const uint16_t> order)
      : names(list), by_name(order) {}
  std::span<const std::string_view> names;
  std::span<const uint16_t> by_name;  // empty: searched one by one
};

// The positions of `names` in the bytewise order of the names; of equal names
// the first comes first, so a search finds the one a name-by-name search would.
template <size_t N>
constexpr std::array<uint16_t, N> name_order(const std::array<std::string_view, N>& names) {
  static_assert(N <= UINT16_MAX, "a position fits in 16 bits");
  std::array<uint16_t, N> order{};
  for (size_t i = 0; i < N; ++i) order[i] = static_cast<uint16_t>(i);
  std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
    return names[a] < names[b] || (names[a] == names[b] && a < b);
  });
  return order;
}

// The position of the name in the table, or the unknown-variant failure.
[[nodiscard]] std::expected<size_t, JsonError> match_name(std::string_view name, NameTable table);

// A choice's position read by the rules above.
[[nodiscard]] std::expected<size_t, JsonError> read_choice_index(
    TextReader& reader, std::span<const std::string_view> names);
template <ObjectOrder O>
[[nodiscard]] std::expected<size_t, JsonError> read_choice_index(
    const BasicNode<O>& node, std::span<const std::string_view> names) {
  if (node.kind() == NodeKind::String) return match_name(node.as_string(), names);
  if (!node.is_object()) return std::unexpected(invalid_type(found_of(node), "string or map"));
  const auto& members = node.members();
  if (members.size() != 1) {
    return std::unexpected(invalid_value(Found::map(), "map with a single key"));
  }
  auto index = match_name(members[0].key, names);
  if (!index) return index;
  const auto& value = members[0].value;
  const bool unit = value.is_null() || (value.is_object() && value.members().empty());
  if (!unit) return std::unexpected(invalid_type(found_of(value), "unit"));
  return index;
}

template <JsonChoice E>
struct JsonCodec<E> {
  static constexpr auto kNames = json_choice(ChoiceTag<E>{}).names;

  [[nodiscard]] static std::expected<E, JsonError> read(TextReader& reader) {
    return from_index(read_choice_index(reader, kNames));
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<E, JsonError> read(const BasicNode<O>& node) {
    return from_index(read_choice_index(node, kNames));
  }
  static void write(JsonWriter& writer, E value) { writer.string(name(value)); }
  static Value to_value(E value) { return Value(name(value)); }
  static std::string_view name(E value) { return kNames[static_cast<size_t>(value)]; }

 private:
  [[nodiscard]] static std::expected<E, JsonError> from_index(
      std::expected<size_t, JsonError> index) {
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<E>(*index);
  }
};

}  // namespace vc
