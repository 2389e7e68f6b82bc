#include "core/json/node.h"

#include <algorithm>
#include <mutex>

#include "core/json/text_reader.h"
#include "core/json/writer.h"

namespace vc {

const char* json_detail::copy_long_text(std::string_view text) {
  char* heap = new char[text.size()];
  std::memcpy(heap, text.data(), text.size());
  return heap;
}

namespace json_detail {

namespace {

constexpr size_t kFullChunk = 64 * 1024;

// Full chunks of freed documents, kept for the next documents read, up to
// kKept bytes in all: a program that reads documents over and over then
// reuses memory already mapped, rather than the allocator handing its top
// back to the system at each free and the next read faulting it in again.
class SpareChunks {
 public:
  static SpareChunks& shared() {
    static auto* const spare = new SpareChunks;  // never freed: documents may outlive statics
    return *spare;
  }
  void* take() {
    const std::lock_guard lock(mutex_);
    if (chunks_.empty()) return nullptr;
    void* chunk = chunks_.back();
    chunks_.pop_back();
    return chunk;
  }
  // Gives the chunk back to the allocator when enough are kept.
  void keep(void* chunk) {
    {
      const std::lock_guard lock(mutex_);
      if (chunks_.size() < kKept / kFullChunk) {
        chunks_.push_back(chunk);
        return;
      }
    }
    ::operator delete(chunk);
  }

 private:
  static constexpr size_t kKept = 16 * 1024 * 1024;

  std::mutex mutex_;
  std::vector<void*> chunks_;
};

// A chunk begins with its size; its room follows.
constexpr size_t kChunkHeader = sizeof(size_t);

char* new_chunk(size_t room) {
  const size_t size = kChunkHeader + room;
  void* chunk = size == kFullChunk ? SpareChunks::shared().take() : nullptr;
  if (chunk == nullptr) chunk = ::operator new(size);
  std::memcpy(chunk, &size, sizeof size);
  return static_cast<char*>(chunk);
}

}  // namespace

DocumentStorage::~DocumentStorage() {
  for (void* chunk : chunks_) {
    size_t size = 0;
    std::memcpy(&size, chunk, sizeof size);
    if (size == kFullChunk) {
      SpareChunks::shared().keep(chunk);
    } else {
      ::operator delete(chunk);
    }
  }
}

void* DocumentStorage::allocate_in_new_chunk(size_t bytes) {
  // Chunks grow from small, so that a short document takes little, to a size
  // that stays in the allocator's ordinary heap; a large list gets a chunk of
  // its own, and the current one goes on being filled.
  constexpr size_t kFullRoom = kFullChunk - kChunkHeader;
  if (bytes > kFullRoom / 2) {
    chunks_.push_back(new_chunk(bytes));
    return static_cast<char*>(chunks_.back()) + kChunkHeader;
  }
  const size_t room = std::max(std::min(next_chunk_, kFullChunk) - kChunkHeader, bytes);
  next_chunk_ = std::min(2 * next_chunk_, kFullChunk);
  chunks_.push_back(new_chunk(room));
  char* at = static_cast<char*>(chunks_.back()) + kChunkHeader;
  next_ = at + bytes;
  end_ = at + room;
  return at;
}

}  // namespace json_detail

namespace {

// Whether each key is greater than the one before it (no repeats).
template <ObjectOrder Order>
bool keys_ascend(std::span<const BasicMember<Order>> members) {
  return std::adjacent_find(members.begin(), members.end(), [](const auto& a, const auto& b) {
           return !a.key.before(b.key);
         }) == members.end();
}

}  // namespace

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
      return std::ranges::equal(elements(), other.elements());
    case NodeKind::Object:
      return std::ranges::equal(members(), other.members());
  }
  return false;
}

template <ObjectOrder Order>
void BasicNode<Order>::take_members(std::span<Member> members, Storage* storage) {
  if (Order == ObjectOrder::AsWritten || keys_ascend<Order>(members)) {
    // Writers emit keys in order, so this one pass is the common case.
    auto* block = Block<Member>::moved_from(members, storage);
    release();
    set_list(NodeKind::Object, block, storage);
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
  const auto by_key = [&](uint32_t a, uint32_t b) { return members[a].key.before(members[b].key); };
  if (members.size() <= kFew) {
    // Insertion by shifting: each position is stored once per step.
    for (size_t i = 1; i < order.size(); ++i) {
      const uint32_t taken = order[i];
      size_t j = i;
      for (; j > 0 && by_key(taken, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = taken;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), by_key);
  }
  auto* block = Block<Member>::make(members.size(), storage);
  Member* out = block->items();
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && members[order[i + 1]].key.same(members[order[i]].key)) continue;
    new (out++) Member(std::move(members[order[i]]));
  }
  block->size = static_cast<uint32_t>(out - block->items());
  release();
  set_list(NodeKind::Object, block, storage);
}

template bool BasicNode<ObjectOrder::AsWritten>::operator==(const BasicNode&) const;
template bool BasicNode<ObjectOrder::ByKey>::operator==(const BasicNode&) const;
template void BasicNode<ObjectOrder::AsWritten>::take_members(std::span<Member>, Storage*);
template void BasicNode<ObjectOrder::ByKey>::take_members(std::span<Member>, Storage*);

namespace json_detail {

// The elements and members of the containers open in a read, one list for
// each depth, so that values are read in place: a deeper level may move the
// lists of the levels above, but their contents stay put. A read calls nothing
// that reads another document, so the reads of a thread never overlap and
// share one set of lists, kept from read to read; a list that has grown past
// kKeptItems goes with the read.
template <ObjectOrder Order>
class ReadLevels {
 public:
  static ReadLevels& of_this_thread() {
    static thread_local ReadLevels levels;
    return levels;
  }

  std::vector<BasicNode<Order>>& elements(size_t depth) { return level(elements_, depth); }
  std::vector<BasicMember<Order>>& members(size_t depth) { return level(members_, depth); }

  // Empties a level's list once its container has taken the items.
  template <class T>
  static void clear(std::vector<T>& items) {
    items.clear();
    if (items.capacity() > kKeptItems) items = {};
  }
  // Empties every level, which a failed read leaves holding what it had read.
  void clear_all() {
    for (auto& items : elements_) clear(items);
    for (auto& items : members_) clear(items);
  }

 private:
  static constexpr size_t kKeptItems = 4096;

  template <class T>
  static std::vector<T>& level(std::vector<std::vector<T>>& levels, size_t depth) {
    if (levels.size() <= depth) levels.resize(depth + 1);
    return levels[depth];
  }

  std::vector<std::vector<BasicNode<Order>>> elements_;
  std::vector<std::vector<BasicMember<Order>>> members_;
};

// Reads one value into a null node. The elements and members of an open
// container wait in the list of its depth, so that each container gets one
// block of its exact size: in the document's storage, but for the top-level
// list, which takes that storage if anything is stored in it. A level's list
// is looked up again after each value read into it.
template <ObjectOrder Order>
class NodeReader {
 public:
  using Node = BasicNode<Order>;
  using Member = typename Node::Member;

  explicit NodeReader(TextReader& reader)
      : reader_(reader), levels_(ReadLevels<Order>::of_this_thread()) {}
  // A read that failed (or threw) leaves on the levels what it had read; those
  // nodes hold nothing of their own, what they hold lives in the storage,
  // which goes after them.
  ~NodeReader() { levels_.clear_all(); }
  NodeReader(const NodeReader&) = delete;
  NodeReader& operator=(const NodeReader&) = delete;

  // Reads the document's value; its top-level list takes the storage.
  [[nodiscard]] std::expected<void, JsonError> read_document(Node& out) {
    if (auto value = read(out, 0); !value) return value;
    if (!storage_.empty()) out.own(std::make_unique<DocumentStorage>(std::move(storage_)));
    return {};
  }

 private:
  [[nodiscard]] std::expected<void, JsonError> read(Node& out, size_t depth) {
    const int c = reader_.peek();
    switch (c) {
      case kJsonEnd:
        return std::unexpected(reader_.syntax_error("EOF while parsing a value"));
      case 'n':
      case 't':
      case 'f': {
        auto word = reader_.read_word();
        if (!word) return std::unexpected(word.error());
        if (*word != 'n') out.set_scalar(NodeKind::Boolean, *word == 't');
        return {};
      }
      case '"': {
        auto text = reader_.read_string();
        if (!text) return std::unexpected(text.error());
        if (depth == 0) {
          out.set_text(*text);
        } else {
          out.set_stored_text(*text, storage_);
        }
        return {};
      }
      case '[':
        return read_array(out, depth);
      case '{':
        return read_object(out, depth);
      default: {
        if (c != '-' && (c < '0' || c > '9')) {
          return std::unexpected(reader_.syntax_error("expected value"));
        }
        auto number = reader_.read_number();
        if (!number) return std::unexpected(number.error());
        out.set_number(*number);
        return {};
      }
    }
  }

  // Where a list read at this depth is kept.
  DocumentStorage* storage_at(size_t depth) { return depth == 0 ? nullptr : &storage_; }

  [[nodiscard]] std::expected<void, JsonError> read_array(Node& out, size_t depth) {
    auto nesting = reader_.enter();
    if (!nesting) return std::unexpected(nesting.error());
    bool first = true;
    while (true) {
      auto more = reader_.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      Node& element = levels_.elements(depth).emplace_back();
      if (auto read_element = read(element, depth + 1); !read_element) return read_element;
    }
    if (auto end = reader_.end_array(); !end) return std::unexpected(end.error());
    auto& elements = levels_.elements(depth);
    out.take_elements(std::span(elements), storage_at(depth));
    ReadLevels<Order>::clear(elements);
    return {};
  }

  [[nodiscard]] std::expected<void, JsonError> read_object(Node& out, size_t depth) {
    auto nesting = reader_.enter();
    if (!nesting) return std::unexpected(nesting.error());
    bool first = true;
    while (true) {
      auto more = reader_.next_key(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto key = reader_.read_string();
      if (!key) return std::unexpected(key.error());
      Member& member = levels_.members(depth).emplace_back();
      member.key.set_stored(*key, storage_);
      if (auto colon = reader_.colon(); !colon) return std::unexpected(colon.error());
      if (auto value = read(member.value, depth + 1); !value) return value;
    }
    if (auto end = reader_.end_object(); !end) return std::unexpected(end.error());
    auto& members = levels_.members(depth);
    out.take_members(std::span(members), storage_at(depth));
    ReadLevels<Order>::clear(members);
    return {};
  }

  // The nested lists and long texts; moved to the document if any are stored.
  DocumentStorage storage_;
  TextReader& reader_;
  ReadLevels<Order>& levels_;
};

}  // namespace json_detail

namespace {

// The node is built in the result, as a node moved just after it was written
// is read back slowly.
template <ObjectOrder Order>
[[nodiscard]] std::expected<BasicNode<Order>, JsonError> read_node(TextReader& reader) {
  std::expected<BasicNode<Order>, JsonError> node;
  if (auto read = json_detail::NodeReader<Order>(reader).read_document(*node); !read) {
    node = std::unexpected(std::move(read.error()));
  }
  return node;
}

template <ObjectOrder Order>
[[nodiscard]] std::expected<BasicNode<Order>, JsonError> parse_node(std::string_view text) {
  TextReader reader(text);
  std::expected<BasicNode<Order>, JsonError> node = read_node<Order>(reader);
  if (!node) return node;
  if (auto end = reader.finish(); !end) node = std::unexpected(std::move(end.error()));
  return node;
}

// About the length of the node's text: exact but for numbers and escapes in
// lists of up to kSampledItems; a longer list is sized from its first ones,
// scaled to its length, so that sizing stays cheap next to writing. A list
// whose first items are smaller than the rest makes the text grow as it is
// written, as it would without an estimate.
template <ObjectOrder Order>
size_t text_size_estimate(const BasicNode<Order>& node) {
  constexpr size_t kTypicalNumber = 18;
  static constexpr size_t kSampledItems = 16;
  const auto sampled = [](auto items, auto size_of) {
    const size_t count = std::min(items.size(), kSampledItems);
    size_t size = 0;
    for (size_t i = 0; i < count; ++i) size += size_of(items[i]);
    return count == 0 ? 2 : 2 + size * items.size() / count;
  };
  switch (node.kind()) {
    case NodeKind::Null:
    case NodeKind::Boolean:
      return 5;
    case NodeKind::Unsigned:
    case NodeKind::Signed:
    case NodeKind::Double:
      return kTypicalNumber;
    case NodeKind::String:
      return node.as_string().size() + 2;
    case NodeKind::Array:
      return sampled(node.elements(), [](const BasicNode<Order>& element) {
        return text_size_estimate(element) + 1;
      });
    case NodeKind::Object:
      return sampled(node.members(), [](const BasicMember<Order>& member) {
        return member.key.view().size() + 4 + text_size_estimate(member.value);
      });
  }
  return 0;
}

template <ObjectOrder Order>
void write_any(JsonWriter& writer, const BasicNode<Order>& node) {
  switch (node.kind()) {
    case NodeKind::Null:
      writer.null();
      return;
    case NodeKind::Boolean:
      writer.boolean(node.as_bool());
      return;
    case NodeKind::Unsigned:
      writer.integer(node.as_unsigned());
      return;
    case NodeKind::Signed:
      writer.integer(node.as_signed());
      return;
    case NodeKind::Double:
      writer.number(node.as_double());
      return;
    case NodeKind::String:
      writer.string(node.as_string());
      return;
    case NodeKind::Array:
      writer.begin_array();
      for (const auto& element : node.elements()) write_any(writer, element);
      writer.end_array();
      return;
    case NodeKind::Object:
      writer.begin_object();
      for (const auto& member : node.members()) {
        writer.key(member.key);
        write_any(writer, member.value);
      }
      writer.end_object();
      return;
  }
}

// A document written into an empty text first takes room for about its
// size and an eighth more (longer numbers than the typical one, lists
// sized from their first items), sparing the copies of repeated growth.
template <ObjectOrder Order>
void write_document(JsonWriter& writer, const BasicNode<Order>& node) {
  if (writer.buffer().empty()) {
    const size_t estimate = text_size_estimate(node);
    writer.buffer().reserve(estimate + estimate / 8);
  }
  write_any(writer, node);
}

}  // namespace

std::expected<Content, JsonError> read_content_node(TextReader& reader) {
  return read_node<ObjectOrder::AsWritten>(reader);
}
std::expected<Value, JsonError> read_value_node(TextReader& reader) {
  return read_node<ObjectOrder::ByKey>(reader);
}

std::expected<Content, JsonError> parse_content(std::string_view text) {
  return parse_node<ObjectOrder::AsWritten>(text);
}
std::expected<Value, JsonError> parse_value(std::string_view text) {
  return parse_node<ObjectOrder::ByKey>(text);
}

void write_node(JsonWriter& writer, const Content& node) {
  write_document(writer, node);
}
void write_node(JsonWriter& writer, const Value& node) {
  write_document(writer, node);
}

}  // namespace vc
