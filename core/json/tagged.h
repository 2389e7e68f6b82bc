// Tagged choices: a std::variant of records, written as one object whose first
// member is the tag ("kind":"SetClipZoom") followed by the variant's fields.
//
//   using ConnectedContent = std::variant<TextContent, ImageContent, VideoContent>;
//   constexpr auto json_tagged(TaggedTag<ConnectedContent>) {
//     return tagged<ConnectedContent>("ConnectedContent", "kind",
//                                     {{"Text", "text"}, {"Image", "image"}, {"Video", "video"}});
//   }
//
// Each variant gives its own name, used in failure texts ("struct variant
// ConnectedContent::Text"), and its wire name when that differs; any list of
// elements with `name` and `wire` members serves. Each alternative type is a
// record (record.h). Reading finds the tag first, anywhere in an object or as
// the first element of an array, and reads the other members or elements as
// buffered content by the variant's fields. From JSON text the tag must be a
// string; from buffered content or a value tree it may also be the variant's
// position ({"kind":5}).
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json/choice.h"
#include "core/json/record.h"

namespace vc {

template <class V>
struct TaggedTag {};

template <class V>
concept JsonTagged = requires {
  json_tagged(TaggedTag<V>{});
};

struct VariantName {
  constexpr VariantName(const char* own_name, const char* wire_name = "")
      : name(own_name), wire(wire_name) {}
  std::string_view name;  // the name in failure texts
  std::string_view wire;  // the tag's value; empty when it is the name
};

template <class V>
struct TaggedDesc {
  static constexpr size_t kCount = std::variant_size_v<V>;
  std::string_view type;
  std::string_view tag;
  std::array<std::string_view, kCount> wire_names;
  std::array<std::string_view, kCount> names;
  std::array<uint16_t, kNameSlots<kCount>> wire_slots;  // name_slots(wire_names)

  // The wire names with their hash table, for the tag's lookup.
  NameTable wire_table() const { return {wire_names, wire_slots}; }
  // "internally tagged enum <type>"
  std::string what() const;
};

// Names in the variant's declaration order.
template <class V, class Names>
constexpr TaggedDesc<V> tagged(std::string_view type, std::string_view tag, const Names& names) {
  if constexpr (requires { std::tuple_size<Names>::value; }) {
    static_assert(std::tuple_size_v<Names> == TaggedDesc<V>::kCount, "one name per alternative");
  }
  TaggedDesc<V> desc{type, tag, {}, {}, {}};
  size_t i = 0;
  for (const auto& variant : names) {
    if (i == TaggedDesc<V>::kCount) break;
    desc.names[i] = variant.name;
    desc.wire_names[i] = variant.wire.empty() ? variant.name : variant.wire;
    ++i;
  }
  desc.wire_slots = name_slots(desc.wire_names);
  return desc;
}
template <class V, size_t N>
constexpr TaggedDesc<V> tagged(std::string_view type, std::string_view tag,
                               const VariantName (&names)[N]) {
  static_assert(N == std::variant_size_v<V>, "one name per alternative");
  return tagged<V, VariantName[N]>(type, tag, names);
}

template <JsonTagged V>
const TaggedDesc<V>& tagged_desc() {
  static const TaggedDesc<V> desc = json_tagged(TaggedTag<V>{});
  return desc;
}

std::string internally_tagged_what(std::string_view type);
// "variant index 0 <= i < <count>"
std::string variant_index_range(size_t count);

// A tag value read from text: a string naming a variant.
[[nodiscard]] std::expected<size_t, JsonError> read_variant_name(TextReader& reader,
                                                                 const NameTable& names);
// A tag value in buffered content or a value tree: a variant name, or a JSON
// integer of 0 or more giving the variant's position.
template <ObjectOrder O>
[[nodiscard]] std::expected<size_t, JsonError> identify_variant(const BasicNode<O>& tag,
                                                                const NameTable& names) {
  if (tag.kind() == NodeKind::String) return match_name(tag.as_string(), names);
  const size_t count = names.names.size();
  if (tag.kind() == NodeKind::Unsigned && tag.as_unsigned() < count) {
    return static_cast<size_t>(tag.as_unsigned());
  }
  if (tag.kind() == NodeKind::Unsigned) {
    return std::unexpected(invalid_value(found_of(tag), variant_index_range(count)));
  }
  return std::unexpected(invalid_type(found_of(tag), "variant identifier"));
}

// Where a tag split found the tag and what it leaves: the other members of an
// object (all but `skip`) or the elements after the first of an array.
template <ObjectOrder O>
struct TagSplit {
  size_t index = 0;
  bool is_object = true;
  std::span<const BasicMember<O>> members;
  size_t skip = kNoMember;
  std::span<const BasicNode<O>> elements;
};

template <ObjectOrder O>
[[nodiscard]] std::expected<TagSplit<O>, JsonError> split_tag(const BasicNode<O>& node,
                                                              std::string_view tag,
                                                              const NameTable& names,
                                                              std::string_view type) {
  TagSplit<O> split;
  if (node.is_array()) {
    const auto& elements = node.elements();
    if (elements.empty()) return std::unexpected(missing_field(tag));
    auto index = identify_variant(elements[0], names);
    if (!index) return std::unexpected(std::move(index.error()));
    split.index = *index;
    split.is_object = false;
    split.elements = std::span(elements).subspan(1);
    return split;
  }
  if (!node.is_object()) {
    return std::unexpected(invalid_type(found_of(node), internally_tagged_what(type)));
  }
  const auto& members = node.members();
  for (size_t m = 0; m < members.size(); ++m) {
    if (members[m].key != tag) continue;
    if (split.skip != kNoMember) return std::unexpected(duplicate_field(tag));
    auto index = identify_variant(members[m].value, names);
    if (!index) return std::unexpected(std::move(index.error()));
    split.index = *index;
    split.skip = m;
  }
  if (split.skip == kNoMember) return std::unexpected(missing_field(tag));
  split.members = std::span(members);
  return split;
}

// Alternative I of V from what a tag split left: the other members of an
// object by name, or the elements after the tag of an array in order. Not
// inline, so that a choice of many alternatives can build its readers in a few
// units and declare them elsewhere (extern template).
template <JsonTagged V, size_t I, ObjectOrder O>
[[nodiscard]] std::expected<V, JsonError> read_tagged_alternative(const TagSplit<O>& split) {
  using A = std::variant_alternative_t<I, V>;
  const TaggedDesc<V>& desc = tagged_desc<V>();
  const RecordWhat what{desc.type, desc.names[I]};
  auto alternative = split.is_object
                         ? read_record_members<A>(split.members, split.skip, record_desc<A>())
                         : read_record_elements<A>(split.elements, record_desc<A>(), what);
  if (!alternative) return std::unexpected(std::move(alternative.error()));
  return V(std::in_place_index<I>, std::move(*alternative));
}

template <JsonTagged V>
struct JsonCodec<V> {
  static const TaggedDesc<V>& desc() { return tagged_desc<V>(); }

  [[nodiscard]] static std::expected<V, JsonError> read(TextReader& reader) {
    const auto& d = desc();
    const int c = reader.peek();
    if (c != '{' && c != '[') return std::unexpected(reader.invalid_type(d.what()));
    auto nesting = reader.enter();
    if (!nesting) return std::unexpected(nesting.error());
    Content rest = c == '{' ? Content::object() : Content::array();
    auto index = c == '{' ? read_tag_member(reader, rest) : read_tag_element(reader, rest);
    auto end = c == '{' ? reader.end_object() : reader.end_array();
    if (!index) return reader.placed(std::move(index.error()));
    if (!end) return std::unexpected(std::move(end.error()));
    TagSplit<ObjectOrder::AsWritten> split;
    split.index = *index;
    split.is_object = rest.is_object();
    if (split.is_object) {
      split.members = std::span(rest.members());
    } else {
      split.elements = std::span(rest.elements());
    }
    return read_variant(split);
  }

  template <ObjectOrder O>
  [[nodiscard]] static std::expected<V, JsonError> read(const BasicNode<O>& node) {
    const auto& d = desc();
    auto split = split_tag(node, d.tag, d.wire_table(), d.type);
    if (!split) return std::unexpected(std::move(split.error()));
    return read_variant(*split);
  }

  // The variant of the split's index, from what the split left: one jump
  // through a table of the alternatives' readers.
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<V, JsonError> read_variant(const TagSplit<O>& split) {
    using Reader = std::expected<V, JsonError> (*)(const TagSplit<O>&);
    static constexpr auto kReaders = []<size_t... I>(std::index_sequence<I...>) {
      return std::array<Reader, sizeof...(I)>{&read_tagged_alternative<V, I, O>...};
    }
    (std::make_index_sequence<TaggedDesc<V>::kCount>{});
    assert(split.index < kReaders.size());
    return kReaders[split.index](split);
  }

  static void write(JsonWriter& writer, const V& value) {
    std::visit(
        [&](const auto& alternative) {
          using A = std::remove_cvref_t<decltype(alternative)>;
          writer.begin_object();
          writer.key(desc().tag);
          writer.string(desc().wire_names[value.index()]);
          write_record_fields(writer, record_desc<A>(), alternative);
          writer.end_object();
        },
        value);
  }

  static Value to_value(const V& value) {
    return std::visit(
        [&](const auto& alternative) {
          using A = std::remove_cvref_t<decltype(alternative)>;
          Value object = Value::object();
          object.set(std::string(desc().tag), Value(desc().wire_names[value.index()]));
          add_record_fields(object, record_desc<A>(), alternative);
          return object;
        },
        value);
  }

 private:
  [[nodiscard]] static std::expected<size_t, JsonError> read_tag_member(TextReader& reader,
                                                                        Content& rest) {
    const auto& d = desc();
    std::optional<size_t> index;
    bool first = true;
    while (true) {
      auto more = reader.next_key(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto key_view = reader.read_string();
      if (!key_view) return std::unexpected(std::move(key_view.error()));
      if (*key_view == d.tag) {
        if (index) return std::unexpected(duplicate_field(d.tag));
        if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
        auto tag = read_variant_name(reader, d.wire_table());
        if (!tag) return tag;
        index = *tag;
        continue;
      }
      JsonKey key(*key_view);
      if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
      auto value = read_content_node(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      rest.add_member(std::move(key), std::move(*value));
    }
    if (!index) return std::unexpected(missing_field(d.tag));
    return *index;
  }

  [[nodiscard]] static std::expected<size_t, JsonError> read_tag_element(TextReader& reader,
                                                                         Content& rest) {
    const auto& d = desc();
    bool first = true;
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(missing_field(d.tag));
    auto index = read_variant_name(reader, d.wire_table());
    if (!index) return index;
    while (true) {
      more = reader.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return index;
      auto value = read_content_node(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      rest.add_element(std::move(*value));
    }
  }
};

template <class V>
std::string TaggedDesc<V>::what() const {
  return internally_tagged_what(type);
}

}  // namespace vc
