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
#include <bit>
#include <cassert>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <new>
#include <ranges>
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

namespace json_detail {

template <class T>
T load_bytes(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
template <class T>
void store_bytes(char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// A heap copy of a string too long to sit in place (delete[] frees it).
const char* copy_long_text(std::string_view text);

// The storage of one parsed document's nested lists and long texts, taken in
// runs from a few large chunks and freed all at once with the document's
// top-level list, which owns it. Nothing in it is freed alone: a document's
// nested values are reached only as const (a copy goes to the heap), so they
// live exactly as long as the document.
class DocumentStorage {
 public:
  DocumentStorage() = default;
  // Leaves `other` holding nothing, so that a reader's storage can move to the
  // document once something is stored in it.
  DocumentStorage(DocumentStorage&& other) noexcept
      : chunks_(std::move(other.chunks_)),
        next_(std::exchange(other.next_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        next_chunk_(other.next_chunk_) {}
  DocumentStorage(const DocumentStorage&) = delete;
  DocumentStorage& operator=(const DocumentStorage&) = delete;
  DocumentStorage& operator=(DocumentStorage&&) = delete;
  ~DocumentStorage();

  // Whether nothing has been stored in it.
  bool empty() const { return chunks_.empty(); }

  // Room for `bytes`, aligned to 8.
  void* allocate(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (static_cast<size_t>(end_ - next_) < bytes) return allocate_in_new_chunk(bytes);
    void* at = next_;
    next_ += bytes;
    return at;
  }
  const char* copy_text(std::string_view text) {
    char* at = static_cast<char*>(allocate(text.size()));
    std::memcpy(at, text.data(), text.size());
    return at;
  }

 private:
  void* allocate_in_new_chunk(size_t bytes);

  std::vector<void*> chunks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t next_chunk_ = 1024;
};

// A list's one block: its length and room, the document storage it owns if
// it is a parsed document's top-level list, then the items themselves. A
// block is on the heap, or in a document's storage when it is nested there.
template <class T>
struct alignas(8) ListBlock {
  uint32_t size = 0;
  uint32_t capacity = 0;
  DocumentStorage* owned = nullptr;

  T* items() { return reinterpret_cast<T*>(this + 1); }
  static ListBlock* make(size_t capacity, DocumentStorage* storage = nullptr) {
    static_assert(alignof(T) <= alignof(ListBlock));
    const size_t bytes = sizeof(ListBlock) + capacity * sizeof(T);
    void* raw = storage != nullptr ? storage->allocate(bytes) : ::operator new(bytes);
    return new (raw) ListBlock{0, static_cast<uint32_t>(capacity)};
  }
  // A heap block; the items go first, as they may live in the owned storage.
  static void destroy(ListBlock* block) {
    if (block == nullptr) return;
    std::destroy_n(block->items(), block->size);
    DocumentStorage* owned = block->owned;
    ::operator delete(block);
    delete owned;
  }
  static std::span<T> span(ListBlock* block) {
    return block == nullptr ? std::span<T>() : std::span<T>(block->items(), block->size);
  }
  // A block of the items, moved from the span; none for no items.
  static ListBlock* moved_from(std::span<T> from, DocumentStorage* storage = nullptr) {
    if (from.empty()) return nullptr;
    ListBlock* block = make(from.size(), storage);
    block->append_moved(from);
    return block;
  }
  static ListBlock* copied_from(std::span<const T> from) {
    if (from.empty()) return nullptr;
    ListBlock* block = make(from.size());
    std::uninitialized_copy(from.begin(), from.end(), block->items());
    block->size = static_cast<uint32_t>(from.size());
    return block;
  }
  // Room must be there.
  void append_moved(std::span<T> from) {
    std::uninitialized_move(from.begin(), from.end(), items() + size);
    size += static_cast<uint32_t>(from.size());
  }
  // Appends one item to a heap list, doubling its room when full.
  static void push(ListBlock*& block, T item) {
    if (block == nullptr || block->size == block->capacity) {
      ListBlock* grown = make(block == nullptr ? 4 : size_t{block->capacity} * 2);
      if (block != nullptr) {
        grown->append_moved(span(block));
        std::swap(grown->owned, block->owned);
      }
      destroy(block);
      block = grown;
    }
    new (block->items() + block->size) T(std::move(item));
    ++block->size;
  }
};

template <ObjectOrder Order>
class NodeReader;

}  // namespace json_detail

// An object member's key: sixteen bytes, keys of up to 15 bytes held in place
// (zero-padded, the length in the last byte), longer ones on the heap.
class JsonKey {
 public:
  JsonKey() = default;
  JsonKey(std::string_view text) { set(text); }
  JsonKey(const std::string& text) : JsonKey(std::string_view(text)) {}
  JsonKey(const char* text) : JsonKey(std::string_view(text)) {}
  JsonKey(const JsonKey& other) { set(other.view()); }
  JsonKey(JsonKey&& other) noexcept { take(other); }
  JsonKey& operator=(const JsonKey& other) {
    if (this != &other) {
      release();
      set(other.view());
    }
    return *this;
  }
  JsonKey& operator=(JsonKey&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~JsonKey() { release(); }

  std::string_view view() const {
    if (!is_long()) return {bytes_, size_byte()};
    return {json_detail::load_bytes<const char*>(bytes_),
            json_detail::load_bytes<uint32_t>(bytes_ + 8)};
  }
  operator std::string_view() const { return view(); }
  friend bool operator==(const JsonKey& key, std::string_view text) { return key.view() == text; }
  friend std::strong_ordering operator<=>(const JsonKey& key, std::string_view text) {
    return key.view() <=> text;
  }

  // Byte order and equality of two keys, for sorting members. Keys held in
  // place compare as two big-endian words: the zero padding and the length
  // byte put a key before every longer key it begins.
  bool before(const JsonKey& other) const {
    if (is_long() || other.is_long()) return view() < other.view();
    const uint64_t high = big_endian(0);
    const uint64_t other_high = other.big_endian(0);
    if (high != other_high) return high < other_high;
    return big_endian(8) < other.big_endian(8);
  }
  bool same(const JsonKey& other) const {
    if (is_long() || other.is_long()) return view() == other.view();
    return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
  }

 private:
  template <ObjectOrder Order>
  friend class json_detail::NodeReader;

  static constexpr size_t kShortText = 15;
  // Length bytes of a long key: in a document's storage, on the heap.
  static constexpr uint8_t kStoredText = 0xFE;
  static constexpr uint8_t kHeapText = 0xFF;

  uint8_t size_byte() const { return static_cast<uint8_t>(bytes_[kShortText]); }
  bool is_long() const { return size_byte() >= kStoredText; }
  uint64_t big_endian(size_t at) const {
    const auto word = json_detail::load_bytes<uint64_t>(bytes_ + at);
    if constexpr (std::endian::native == std::endian::little) return std::byteswap(word);
    return word;
  }
  void set(std::string_view text) {
    if (text.size() > kShortText) {
      set_long(json_detail::copy_long_text(text), text.size(), kHeapText);
      return;
    }
    std::memset(bytes_, 0, sizeof bytes_);
    std::memcpy(bytes_, text.data(), text.size());
    bytes_[kShortText] = static_cast<char>(text.size());
  }
  // An empty key becomes a key of a parsed document; a long one is kept in
  // the document's storage.
  void set_stored(std::string_view text, json_detail::DocumentStorage& storage) {
    if (text.size() <= kShortText) {
      set(text);
      return;
    }
    set_long(storage.copy_text(text), text.size(), kStoredText);
  }
  void set_long(const char* text, size_t size, uint8_t where) {
    std::memset(bytes_, 0, sizeof bytes_);
    json_detail::store_bytes(bytes_, text);
    json_detail::store_bytes(bytes_ + 8, static_cast<uint32_t>(size));
    bytes_[kShortText] = static_cast<char>(where);
  }
  void take(JsonKey& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kShortText] = 0;
  }
  void release() {
    if (size_byte() == kHeapText) delete[] json_detail::load_bytes<const char*>(bytes_);
    bytes_[kShortText] = 0;
  }

  alignas(8) char bytes_[kShortText + 1] = {};
};

// Sixteen bytes a node: the payload, then its form (a short string's length,
// or where a long string or a list is kept), then the kind. Strings of up to
// kShortText bytes live in the node itself; longer ones, and the element and
// member lists (one block each, none when empty), are owned on the heap, so a
// node copies deeply like any value. A parsed document keeps what is nested
// in its top-level list in that list's document storage instead: those nodes
// are reached only as const, and free nothing of their own.
template <ObjectOrder Order>
class BasicNode {
 public:
  using Member = BasicMember<Order>;
  // What arrays and objects are built from; a node holds them in one block.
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
  explicit BasicNode(JsonNumber number) { set_number(number); }
  explicit BasicNode(std::string_view value) { set_text(value); }
  explicit BasicNode(const std::string& value) : BasicNode(std::string_view(value)) {}
  explicit BasicNode(const char* value) : BasicNode(std::string_view(value)) {}
  explicit BasicNode(Array elements) { take_elements(std::span(elements)); }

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
    node.set_list<Member>(NodeKind::Object, nullptr);
    return node;
  }
  static BasicNode array() {
    BasicNode node;
    node.set_list<BasicNode>(NodeKind::Array, nullptr);
    return node;
  }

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
    if (form_ <= kShortText) return {bytes_, form_};
    return {load<const char*>(0), load<uint32_t>(8)};
  }
  std::span<const BasicNode> elements() const {
    return Block<BasicNode>::span(list<BasicNode>(NodeKind::Array));
  }
  std::span<const Member> members() const {
    return Block<Member>::span(list<Member>(NodeKind::Object));
  }

  // Array: appends an element.
  void add_element(BasicNode element) { push_item(NodeKind::Array, std::move(element)); }

  // Content: appends a member, repeated keys included.
  void add_member(JsonKey key, BasicNode value) requires(Order == ObjectOrder::AsWritten) {
    push_item(NodeKind::Object, Member{std::move(key), std::move(value)});
  }

  // Value tree: sets a member, replacing the value a key already holds.
  void set(JsonKey key, BasicNode value) requires(Order == ObjectOrder::ByKey) {
    const std::span<const Member> object = members();
    const auto it = std::lower_bound(object.begin(), object.end(), std::string_view(key),
                                     [](const Member& m, std::string_view k) { return m.key < k; });
    const auto at = static_cast<size_t>(it - object.begin());
    if (it != object.end() && it->key == key) {
      list<Member>(NodeKind::Object)->items()[at].value = std::move(value);
      return;
    }
    auto* block = push_item(NodeKind::Object, Member{std::move(key), std::move(value)});
    Member* items = block->items();
    std::rotate(items + at, items + block->size - 1, items + block->size);
  }

  // Value tree: the member under key, or nullptr.
  const BasicNode* find(std::string_view key) const requires(Order == ObjectOrder::ByKey) {
    const std::span<const Member> object = members();
    auto it = std::lower_bound(object.begin(), object.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    return it != object.end() && it->key == key ? &it->value : nullptr;
  }

  // An object of the members. Content keeps them as given; the value tree
  // sorts them by key, the later of repeated keys winning.
  static BasicNode from_members(Object members) {
    BasicNode node;
    node.take_members(std::span(members));
    return node;
  }
  // Makes this node that object or array, moving the members or elements out
  // of the span.
  void take_members(std::span<Member> members) { take_members(members, nullptr); }
  void take_elements(std::span<BasicNode> elements) { take_elements(elements, nullptr); }

  bool operator==(const BasicNode& other) const;

 private:
  friend class json_detail::NodeReader<Order>;

  static constexpr size_t kShortText = 14;
  // The form of a long string: in a document's storage, on the heap.
  static constexpr uint8_t kStoredText = 0xFE;
  static constexpr uint8_t kHeapText = 0xFF;
  // The form of a list.
  static constexpr uint8_t kHeapList = 0;
  static constexpr uint8_t kStoredList = 1;

  template <class T>
  using Block = json_detail::ListBlock<T>;
  using Storage = json_detail::DocumentStorage;

  // With storage, the list is nested in that document; else on the heap.
  void take_members(std::span<Member> members, Storage* storage);
  void take_elements(std::span<BasicNode> elements, Storage* storage) {
    auto* block = Block<BasicNode>::moved_from(elements, storage);
    release();
    set_list(NodeKind::Array, block, storage);
  }
  // A parsed document's top-level list takes its storage; a document that is
  // a scalar or an empty list has nothing in it to keep.
  void own(std::unique_ptr<Storage> storage) {
    if (kind_ == NodeKind::Array && list<BasicNode>(kind_) != nullptr) {
      list<BasicNode>(kind_)->owned = storage.release();
    } else if (kind_ == NodeKind::Object && list<Member>(kind_) != nullptr) {
      list<Member>(kind_)->owned = storage.release();
    }
  }
  // On a null node.
  void set_stored_text(std::string_view text, Storage& storage) {
    if (text.size() <= kShortText) {
      set_text(text);
      return;
    }
    set_long_text(storage.copy_text(text), text.size(), kStoredText);
  }

  template <class T>
  T load(size_t at) const {
    return json_detail::load_bytes<T>(bytes_ + at);
  }
  template <class T>
  void store(size_t at, T value) {
    json_detail::store_bytes(bytes_ + at, value);
  }
  template <class T>
  void set_scalar(NodeKind kind, T value) {
    store(0, value);
    kind_ = kind;
  }
  // On a null node; a double that is not finite leaves it null.
  void set_number(JsonNumber number) {
    switch (number.kind) {
      case NumberKind::Unsigned:
        set_scalar(NodeKind::Unsigned, number.unsigned_value);
        break;
      case NumberKind::Signed:
        set_scalar(NodeKind::Signed, number.signed_value);
        break;
      case NumberKind::Double:
        if (std::isfinite(number.double_value)) set_scalar(NodeKind::Double, number.double_value);
        break;
    }
  }
  template <class T>
  T scalar(NodeKind kind) const {
    assert(kind_ == kind);
    (void)kind;
    return load<T>(0);
  }
  template <class T>
  void set_list(NodeKind kind, Block<T>* block, const Storage* storage = nullptr) {
    store(0, block);
    form_ = storage != nullptr ? kStoredList : kHeapList;
    kind_ = kind;
  }
  template <class T>
  Block<T>* list(NodeKind kind) const {
    assert(kind_ == kind);
    (void)kind;
    return load<Block<T>*>(0);
  }
  // Appends an item to the list, whose block may move; gives the block.
  template <class T>
  Block<T>* push_item(NodeKind kind, T item) {
    assert(form_ == kHeapList);
    Block<T>* block = list<T>(kind);
    Block<T>::push(block, std::move(item));
    store(0, block);
    return block;
  }
  void set_text(std::string_view text) {
    if (text.size() > kShortText) {
      set_long_text(json_detail::copy_long_text(text), text.size(), kHeapText);
      return;
    }
    kind_ = NodeKind::String;
    std::memcpy(bytes_, text.data(), text.size());
    form_ = static_cast<uint8_t>(text.size());
  }
  void set_long_text(const char* text, size_t size, uint8_t where) {
    kind_ = NodeKind::String;
    store(0, text);
    store(8, static_cast<uint32_t>(size));
    form_ = where;
  }
  void copy_from(const BasicNode& other) {
    switch (other.kind_) {
      case NodeKind::String:
        set_text(other.as_string());
        return;
      case NodeKind::Array:
        set_list(NodeKind::Array, Block<BasicNode>::copied_from(other.elements()));
        return;
      case NodeKind::Object:
        set_list(NodeKind::Object, Block<Member>::copied_from(other.members()));
        return;
      default:
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        form_ = other.form_;
        kind_ = other.kind_;
        return;
    }
  }
  void take_from(BasicNode& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    form_ = other.form_;
    kind_ = other.kind_;
    other.kind_ = NodeKind::Null;
  }
  // What lives in a document's storage goes with the document. Most nodes
  // own nothing on the heap, and are let go without a call.
  void release() {
    if (kind_ >= NodeKind::String && (form_ == kHeapList || form_ == kHeapText)) release_owned();
    kind_ = NodeKind::Null;
  }
  void release_owned() {
    switch (kind_) {
      case NodeKind::String:
        if (form_ == kHeapText) delete[] load<const char*>(0);
        break;
      case NodeKind::Array:
        if (form_ == kHeapList) Block<BasicNode>::destroy(list<BasicNode>(NodeKind::Array));
        break;
      case NodeKind::Object:
        if (form_ == kHeapList) Block<Member>::destroy(list<Member>(NodeKind::Object));
        break;
      default:
        break;
    }
  }

  alignas(8) char bytes_[kShortText] = {};
  uint8_t form_ = 0;
  NodeKind kind_ = NodeKind::Null;
};

template <ObjectOrder Order>
struct BasicMember {
  JsonKey key;
  BasicNode<Order> value;
  bool operator==(const BasicMember&) const = default;
};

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
