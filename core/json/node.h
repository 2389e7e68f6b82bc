// In-memory JSON values, in the two forms the system uses.
//
// Content (buffered content) is a JSON value read from text and kept as it
// stood: object members in text order, repeated keys kept. Record readers walk
// it where a tag must be found first or several readings must be tried.
//
// Value (the value tree) is built by writers, or read from text to inspect a
// document: object members are ordered by the bytes of their keys, setting a
// key again replaces its value, and a double that is not finite becomes null.
//
// Both hold integers classified as read: Unsigned for 0 and more, Signed for
// negative values, Double for everything else.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/error.h"
#include "core/json/number.h"

namespace vc {

enum class NodeKind : uint8_t { Null, Boolean, Unsigned, Signed, Double, String, Array, Object };
enum class ObjectOrder : uint8_t { AsWritten, ByKey };

class TextReader;
class JsonWriter;

template <ObjectOrder Order>
struct BasicMember;

template <ObjectOrder Order>
class BasicNode {
 public:
  using Member = BasicMember<Order>;
  using Array = std::vector<BasicNode>;
  using Object = std::vector<Member>;

  BasicNode() = default;
  BasicNode(std::nullptr_t) {}
  // Exactly bool, so that a pointer never becomes a boolean.
  template <std::same_as<bool> B>
  BasicNode(B value) : data_(value) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) BasicNode(I value) {
    if constexpr (std::signed_integral<I>) {
      if (value < 0) {
        data_ = static_cast<int64_t>(value);
        return;
      }
    }
    data_ = static_cast<uint64_t>(value);
  }
  BasicNode(double value) {
    if (std::isfinite(value)) data_ = value;  // otherwise null
  }
  explicit BasicNode(JsonNumber number) {
    switch (number.kind) {
      case NumberKind::Unsigned:
        data_ = number.unsigned_value;
        break;
      case NumberKind::Signed:
        data_ = number.signed_value;
        break;
      case NumberKind::Double:
        *this = BasicNode(number.double_value);
        break;
    }
  }
  explicit BasicNode(std::string value) : data_(std::move(value)) {}
  explicit BasicNode(std::string_view value) : data_(std::string(value)) {}
  explicit BasicNode(const char* value) : data_(std::string(value)) {}
  explicit BasicNode(Array elements) : data_(std::move(elements)) {}

  static BasicNode object() {
    BasicNode node;
    node.data_ = Object{};
    return node;
  }
  static BasicNode array() { return BasicNode(Array{}); }

  NodeKind kind() const { return static_cast<NodeKind>(data_.index()); }
  bool is_null() const { return kind() == NodeKind::Null; }
  bool is_object() const { return kind() == NodeKind::Object; }
  bool is_array() const { return kind() == NodeKind::Array; }

  // Accessors for the node's own kind only.
  bool as_bool() const { return std::get<bool>(data_); }
  uint64_t as_unsigned() const { return std::get<uint64_t>(data_); }
  int64_t as_signed() const { return std::get<int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& elements() const { return std::get<Array>(data_); }
  Array& elements() { return std::get<Array>(data_); }
  const Object& members() const { return std::get<Object>(data_); }

  // Content: appends a member, repeated keys included.
  void add_member(std::string key, BasicNode value) requires(Order == ObjectOrder::AsWritten) {
    std::get<Object>(data_).push_back(Member{std::move(key), std::move(value)});
  }

  // Value tree: sets a member, replacing the value a key already holds.
  void set(std::string key, BasicNode value) requires(Order == ObjectOrder::ByKey) {
    Object& object = std::get<Object>(data_);
    auto it = std::lower_bound(object.begin(), object.end(), key,
                               [](const Member& m, const std::string& k) { return m.key < k; });
    if (it != object.end() && it->key == key) {
      it->value = std::move(value);
    } else {
      object.insert(it, Member{std::move(key), std::move(value)});
    }
  }

  // Value tree: the member under key, or nullptr.
  const BasicNode* find(std::string_view key) const requires(Order == ObjectOrder::ByKey) {
    const Object& object = members();
    auto it = std::lower_bound(object.begin(), object.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    return it != object.end() && it->key == key ? &it->value : nullptr;
  }

  // An object of the members. Content keeps them as given; the value tree
  // sorts them by key, the later of repeated keys winning.
  static BasicNode from_members(Object members);
  // Makes this node that object, moving the members out of the span.
  void take_members(std::span<Member> members);

  bool operator==(const BasicNode&) const = default;

 private:
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> data_;
};

template <ObjectOrder Order>
struct BasicMember {
  std::string key;
  BasicNode<Order> value;
  bool operator==(const BasicMember&) const = default;
};

template <ObjectOrder Order>
BasicNode<Order> BasicNode<Order>::from_members(Object members) {
  BasicNode node;
  if constexpr (Order == ObjectOrder::ByKey) {
    node.take_members(std::span(members));
  } else {
    node.data_ = std::move(members);
  }
  return node;
}

template <ObjectOrder Order>
void BasicNode<Order>::take_members(std::span<Member> members) {
  Object& object = data_.template emplace<Object>();
  if constexpr (Order == ObjectOrder::AsWritten) {
    object.assign(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
  } else {
    // Sort positions rather than members (objects are small: a stable
    // insertion sort), then move each member once, the last of equal keys.
    std::vector<uint32_t> order(members.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
      uint32_t j = i;
      for (; j > 0 && members[i].key < members[order[j - 1]].key; --j) order[j] = order[j - 1];
      order[j] = i;
    }
    object.reserve(members.size());
    for (size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && members[order[i + 1]].key == members[order[i]].key) continue;
      object.push_back(std::move(members[order[i]]));
    }
  }
}

using Content = BasicNode<ObjectOrder::AsWritten>;
using Value = BasicNode<ObjectOrder::ByKey>;

// What a node is, for failure texts.
template <ObjectOrder Order>
Found found_of(const BasicNode<Order>& node) {
  switch (node.kind()) {
    case NodeKind::Null:
      return Found::null();
    case NodeKind::Boolean:
      return Found::of_bool(node.as_bool());
    case NodeKind::Unsigned:
      return Found::of_number(JsonNumber::of_unsigned(node.as_unsigned()));
    case NodeKind::Signed:
      return Found::of_number(JsonNumber::of_signed(node.as_signed()));
    case NodeKind::Double:
      return Found::of_number(JsonNumber::of_double(node.as_double()));
    case NodeKind::String:
      return Found::of_string(node.as_string());
    case NodeKind::Array:
      return Found::sequence();
    case NodeKind::Object:
      return Found::map();
  }
  return Found::null();
}

// Reads any one JSON value from the reader's position (nesting limit applies).
[[nodiscard]] std::expected<Content, JsonError> read_content_node(TextReader& reader);
[[nodiscard]] std::expected<Value, JsonError> read_value_node(TextReader& reader);

// Reads one whole JSON text.
[[nodiscard]] std::expected<Content, JsonError> parse_content(std::string_view text);
[[nodiscard]] std::expected<Value, JsonError> parse_value(std::string_view text);

void write_node(JsonWriter& writer, const Content& node);
void write_node(JsonWriter& writer, const Value& node);

}  // namespace vc
