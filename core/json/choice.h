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

#include <array>
#include <bit>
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

// A list of names and, when given, a hash table of their positions, so that a
// long list is searched in a probe or two rather than name by name. Failure
// texts list the names in their own order.
struct NameTable {
  NameTable(std::span<const std::string_view> list) : names(list) {}
  template <size_t N>
  NameTable(const std::array<std::string_view, N>& list) : names(list) {}
  NameTable(std::span<const std::string_view> list, std::span<const uint16_t> hashed)
      : names(list), slots(hashed) {}
  std::span<const std::string_view> names;
  std::span<const uint16_t> slots;  // name_slots(names); empty: searched one by one
};

// An empty slot of a hash table of names.
inline constexpr uint16_t kNoName = UINT16_MAX;

// A hash of the name's length and of its bytes at the start, the middle and
// the end: cheap to take, and enough to spread the names of a table.
constexpr uint64_t name_hash(std::string_view name) {
  if (name.empty()) return 0;
  const size_t n = name.size();
  const auto byte = [&](size_t at) { return uint64_t{static_cast<unsigned char>(name[at])}; };
  const uint64_t sampled =
      n | byte(0) << 8 | byte(n / 2) << 16 | byte(n * 3 / 4) << 24 | byte(n - 1) << 32;
  return (sampled * 0x9E3779B97F4A7C15u) >> 32;
}

// Twice as many slots as names, a power of two, so that every probe ends at an
// empty slot soon.
template <size_t N>
inline constexpr size_t kNameSlots = std::bit_ceil(2 * N);

// The hash table of the names' positions: each in the slot its hash picks, or
// in the next free one after it. Of equal names the first is met first, so a
// search finds the one a name-by-name search would.
template <size_t N>
constexpr std::array<uint16_t, kNameSlots<N>> name_slots(
    const std::array<std::string_view, N>& names) {
  static_assert(N < kNoName, "a position fits in 16 bits");
  std::array<uint16_t, kNameSlots<N>> slots{};
  slots.fill(kNoName);
  constexpr size_t kMask = kNameSlots<N> - 1;
  for (size_t i = 0; i < N; ++i) {
    size_t slot = name_hash(names[i]) & kMask;
    while (slots[slot] != kNoName) slot = (slot + 1) & kMask;
    slots[slot] = static_cast<uint16_t>(i);
  }
  return slots;
}

// The position of the name in the table, or the unknown-variant failure.
[[nodiscard]] std::expected<size_t, JsonError> match_name(std::string_view name,
                                                          const NameTable& table);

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
