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
#include <array>
#include <cassert>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// A heap copy of a string too long to sit in a node (delete[] frees it).
const char* copy_long_text(std::string_view text);

// Sixteen bytes a node: the payload, then a string's length, then the kind.
// Strings of up to kShortText bytes live in the node itself; longer ones, and
// the element and member lists, are owned on the heap, so a node copies deeply
// like any value.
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
  BasicNode(B value) {
    set_scalar(NodeKind::Boolean, value);
  }
  template <std::integral I>
  requires(!std::same_as<I, bool>) BasicNode(I value) {
    if constexpr (std::signed_integral<I>) {
      if (value < 0) {
        set_scalar(NodeKind::Signed, static_cast<int64_t>(value));
        return;
      }
    }
    set_scalar(NodeKind::Unsigned, static_cast<uint64_t>(value));
  }
  BasicNode(double value) {
    if (std::isfinite(value)) set_scalar(NodeKind::Double, value);  // otherwise null
  }
  explicit BasicNode(JsonNumber number) {
    switch (number.kind) {
      case NumberKind::Unsigned:
        set_scalar(NodeKind::Unsigned, number.unsigned_value);
        break;
      case NumberKind::Signed:
        set_scalar(NodeKind::Signed, number.signed_value);
        break;
      case NumberKind::Double:
        *this = BasicNode(number.double_value);
        break;
    }
  }
  explicit BasicNode(std::string_view value) { set_text(value); }
  explicit BasicNode(const std::string& value) : BasicNode(std::string_view(value)) {}
  explicit BasicNode(const char* value) : BasicNode(std::string_view(value)) {}
  explicit BasicNode(Array elements) { set_list(NodeKind::Array, new Array(std::move(elements))); }

  BasicNode(const BasicNode& other) { copy_from(other); }
  BasicNode(BasicNode&& other) noexcept { take_from(other); }
  BasicNode& operator=(const BasicNode& other) {
    if (this != &other) {
      BasicNode copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  BasicNode& operator=(BasicNode&& other) noexcept {
    if (this != &other) {
      release();
      take_from(other);
    }
    return *this;
  }
  ~BasicNode() { release(); }

  static BasicNode object() {
    BasicNode node;
    node.set_list(NodeKind::Object, new Object());
    return node;
  }
  static BasicNode array() { return BasicNode(Array{}); }

  NodeKind kind() const { return kind_; }
  bool is_null() const { return kind() == NodeKind::Null; }
  bool is_object() const { return kind() == NodeKind::Object; }
  bool is_array() const { return kind() == NodeKind::Array; }

  // Accessors for the node's own kind only.
  bool as_bool() const { return scalar<bool>(NodeKind::Boolean); }
  uint64_t as_unsigned() const { return scalar<uint64_t>(NodeKind::Unsigned); }
  int64_t as_signed() const { return scalar<int64_t>(NodeKind::Signed); }
  double as_double() const { return scalar<double>(NodeKind::Double); }
  std::string_view as_string() const {
    assert(kind_ == NodeKind::String);
    if (short_size_ != kLongText) return {bytes_, short_size_};
    return {load<const char*>(0), load<uint32_t>(8)};
  }
  const Array& elements() const { return *list<Array>(NodeKind::Array); }
  Array& elements() { return *list<Array>(NodeKind::Array); }
  const Object& members() const { return *list<Object>(NodeKind::Object); }

  // Content: appends a member, repeated keys included.
  void add_member(std::string key, BasicNode value) requires(Order == ObjectOrder::AsWritten) {
    list<Object>(NodeKind::Object)->push_back(Member{std::move(key), std::move(value)});
  }

  // Value tree: sets a member, replacing the value a key already holds.
  void set(std::string key, BasicNode value) requires(Order == ObjectOrder::ByKey) {
    Object& object = *list<Object>(NodeKind::Object);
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

  bool operator==(const BasicNode& other) const;

 private:
  static constexpr size_t kShortText = 14;
  static constexpr uint8_t kLongText = 0xFF;  // short_size_ of a string on the heap

  template <class T>
  T load(size_t at) const {
    T value;
    std::memcpy(&value, bytes_ + at, sizeof value);
    return value;
  }
  template <class T>
  void store(size_t at, T value) {
    std::memcpy(bytes_ + at, &value, sizeof value);
  }
  template <class T>
  void set_scalar(NodeKind kind, T value) {
    store(0, value);
    kind_ = kind;
  }
  template <class T>
  T scalar(NodeKind kind) const {
    assert(kind_ == kind);
    (void)kind;
    return load<T>(0);
  }
  template <class L>
  void set_list(NodeKind kind, L* list) {
    store(0, list);
    kind_ = kind;
  }
  template <class L>
  L* list(NodeKind kind) const {
    assert(kind_ == kind);
    (void)kind;
    return load<L*>(0);
  }
  void set_text(std::string_view text) {
    kind_ = NodeKind::String;
    if (text.size() <= kShortText) {
      std::memcpy(bytes_, text.data(), text.size());
      short_size_ = static_cast<uint8_t>(text.size());
      return;
    }
    store(0, copy_long_text(text));
    store(8, static_cast<uint32_t>(text.size()));
    short_size_ = kLongText;
  }
  void copy_from(const BasicNode& other) {
    switch (other.kind_) {
      case NodeKind::String:
        set_text(other.as_string());
        return;
      case NodeKind::Array:
        set_list(NodeKind::Array, new Array(other.elements()));
        return;
      case NodeKind::Object:
        set_list(NodeKind::Object, new Object(other.members()));
        return;
      default:
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        short_size_ = other.short_size_;
        kind_ = other.kind_;
        return;
    }
  }
  void take_from(BasicNode& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    short_size_ = other.short_size_;
    kind_ = other.kind_;
    other.kind_ = NodeKind::Null;
  }
  void release() {
    switch (kind_) {
      case NodeKind::String:
        if (short_size_ == kLongText) delete[] load<const char*>(0);
        break;
      case NodeKind::Array:
        delete list<Array>(NodeKind::Array);
        break;
      case NodeKind::Object:
        delete list<Object>(NodeKind::Object);
        break;
      default:
        break;
    }
    kind_ = NodeKind::Null;
  }
  Object& reset_object() {
    release();
    set_list(NodeKind::Object, new Object());
    return *list<Object>(NodeKind::Object);
  }

  // Whether each key is greater than the one before it (no repeats).
  static bool keys_ascend(std::span<const Member> members) {
    return std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
             return !(a.key < b.key);
           }) == members.end();
  }

  alignas(8) char bytes_[kShortText] = {};
  uint8_t short_size_ = 0;
  NodeKind kind_ = NodeKind::Null;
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
    // Members that are already in order keep their storage.
    if (!keys_ascend(members)) {
      node.take_members(std::span(members));
      return node;
    }
  }
  node.reset_object() = std::move(members);
  return node;
}

template <ObjectOrder Order>
bool BasicNode<Order>::operator==(const BasicNode& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case NodeKind::Null:
      return true;
    case NodeKind::Boolean:
      return as_bool() == other.as_bool();
    case NodeKind::Unsigned:
      return as_unsigned() == other.as_unsigned();
    case NodeKind::Signed:
      return as_signed() == other.as_signed();
    case NodeKind::Double:
      return as_double() == other.as_double();
    case NodeKind::String:
      return as_string() == other.as_string();
    case NodeKind::Array:
      return elements() == other.elements();
    case NodeKind::Object:
      return members() == other.members();
  }
  return false;
}

template <ObjectOrder Order>
void BasicNode<Order>::take_members(std::span<Member> members) {
  Object& object = reset_object();
  object.reserve(members.size());
  if (Order == ObjectOrder::AsWritten || keys_ascend(members)) {
    // Writers emit keys in order, so this one pass is the common case.
    object.assign(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
    return;
  }
  // Sort positions rather than members, stably so that equal keys keep their
  // order, then move each member once: the last of equal keys. A record's few
  // members are sorted on the stack; a map keyed by id in n log n.
  constexpr size_t kFew = 16;
  std::array<uint32_t, kFew> few;
  std::vector<uint32_t> many;
  std::span<uint32_t> order;
  if (members.size() <= kFew) {
    order = std::span(few).first(members.size());
  } else {
    many.resize(members.size());
    order = many;
  }
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto by_key = [&](uint32_t a, uint32_t b) { return members[a].key < members[b].key; };
  if (members.size() <= kFew) {
    for (size_t i = 1; i < order.size(); ++i) {
      for (size_t j = i; j > 0 && by_key(order[j], order[j - 1]); --j)
        std::swap(order[j], order[j - 1]);
    }
  } else {
    std::stable_sort(order.begin(), order.end(), by_key);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && members[order[i + 1]].key == members[order[i]].key) continue;
    object.push_back(std::move(members[order[i]]));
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
