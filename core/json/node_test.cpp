#include "core/json/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/writer.h"

namespace vc {
namespace {

template <class Node>
std::string text_of(const Node& node) {
  std::string out;
  JsonWriter writer(out);
  write_node(writer, node);
  return out;
}

TEST(Content, KeepsMemberOrderAndRepeatedKeys) {
  auto content = parse_content(R"( {"b":1, "a":[true,null,-2,2.50], "b":"x\u0041"} )");
  ASSERT_TRUE(content);
  ASSERT_EQ(content->members().size(), 3u);
  EXPECT_EQ(text_of(*content), R"({"b":1,"a":[true,null,-2,2.5],"b":"xA"})");
}

TEST(Value, OrdersKeysByBytesAndTheLaterRepeatWins) {
  auto value = parse_value(R"({"b":1,"a":{"z":0,"Z":0},"b":2,"é":3,"B":4})");
  ASSERT_TRUE(value);
  EXPECT_EQ(text_of(*value), "{\"B\":4,\"a\":{\"Z\":0,\"z\":0},\"b\":2,\"\xc3\xa9\":3}");
  EXPECT_EQ(*value->find("b"), Value(2));
  EXPECT_EQ(value->find("c"), nullptr);
}

// Integer keys written in numeric order ("9" before "10") are out of byte
// order; every seventh key comes again later with a new value, which wins.
TEST(Value, SortsManyKeysOutOfOrderBytewiseAndTheLaterRepeatWins) {
  constexpr int64_t kKeys = 40000;
  Value::Object members;
  for (int64_t i = 1; i <= kKeys; ++i) members.push_back({std::to_string(i), Value(i)});
  for (int64_t i = 7; i <= kKeys; i += 7) members.push_back({std::to_string(i), Value(-i)});
  std::string text = "{";
  for (const auto& m : members) {
    if (text.size() > 1) text += ',';
    text += '"' + std::string(m.key) + "\":" + text_of(m.value);
  }
  text += '}';

  auto parsed = parse_value(text);
  ASSERT_TRUE(parsed);
  for (const Value& value : {*parsed, Value::from_members(members)}) {
    const auto& sorted = value.members();
    ASSERT_EQ(sorted.size(), static_cast<size_t>(kKeys));
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_LT(sorted[i - 1].key, sorted[i].key);
    for (int64_t i : {int64_t{1}, int64_t{6}, int64_t{7}, int64_t{10}, kKeys - kKeys % 7, kKeys}) {
      const Value* found = value.find(std::to_string(i));
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(*found, Value(i % 7 == 0 ? -i : i)) << i;
    }
  }
}

// Keys held in place and on the heap, prefixes of each other, with NUL and
// high bytes: ordered as their bytes are.
TEST(Value, OrdersShortAndLongKeysByTheirBytes) {
  const std::string keys[] = {"",
                              std::string("a\0", 2),
                              std::string("a\0b", 3),
                              "a",
                              "ab",
                              "\xc3\xa9",
                              "abcdefghijklmno",
                              "abcdefghijklmnop",
                              "abcdefghijklmnoa",
                              "abcdefghijklmn",
                              "abcdefgh",
                              "abcdefgg"};
  Value::Object members;
  for (size_t i = 0; i < std::size(keys); ++i) members.push_back({keys[i], Value(i)});
  std::vector<std::string> sorted(std::begin(keys), std::end(keys));
  std::sort(sorted.begin(), sorted.end());
  const Value value = Value::from_members(members);
  ASSERT_EQ(value.members().size(), sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(std::string_view(value.members()[i].key), sorted[i]) << i;
  }
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(*value.find(keys[i]), Value(i)) << i;
}

TEST(Value, SetReplacesAndNonFiniteDoublesBecomeNull) {
  Value object = Value::object();
  object.set("kind", Value("Compound"));
  object.set("at", Value(std::numeric_limits<double>::infinity()));
  object.set("kind", Value(int64_t{-3}));
  EXPECT_EQ(text_of(object), R"({"at":null,"kind":-3})");
  // Integers are held with their sign whatever their width.
  EXPECT_EQ(Value(uint8_t{7}), Value(int64_t{7}));
  EXPECT_EQ(Value(int64_t{7}).kind(), NodeKind::Unsigned);
  static_assert(!std::is_convertible_v<const char*, Value>);
}

// A parsed document keeps its nested lists, long keys and long strings
// together with its top-level list: copies of nested values, a top level that
// grows or has a member replaced, and a document moved into another tree all
// outlive or keep that storage (the sanitizers see any slip).
constexpr std::string_view kNestedDocument =
    R"({"a key longer than fifteen":{"list":[[1,2],"a text longer than fourteen"]},)"
    R"("b":"another text longer than fourteen","c":[{"k":"and one more long text"}]})";

TEST(Value, ParsedDocumentStorageOutlivesItsCopiesAndChanges) {
  std::optional<Value> document(*parse_value(kNestedDocument));
  const Value nested = *document->find("a key longer than fifteen");
  const Value element = document->find("c")->elements()[0];
  document->set("b", Value("replaced"));
  for (int i = 0; i < 8; ++i) document->set("grown " + std::to_string(i), Value(i));
  Value outer = Value::object();
  outer.set("document", std::move(*document));
  document.reset();
  EXPECT_EQ(text_of(outer.find("document")->find("c")->elements()[0]),
            R"({"k":"and one more long text"})");
  outer = Value(1);
  EXPECT_EQ(text_of(nested), R"({"list":[[1,2],"a text longer than fourteen"]})");
  EXPECT_EQ(text_of(element), R"({"k":"and one more long text"})");
}

TEST(Content, ParsedDocumentStorageOutlivesItsCopiesAndChanges) {
  std::optional<Content> document(*parse_content(kNestedDocument));
  const Content nested = document->members()[0].value;
  for (int i = 0; i < 8; ++i) document->add_member("added " + std::to_string(i), Content(i));
  const Content moved = std::move(*document);
  document.reset();
  EXPECT_EQ(moved.members().size(), 11u);
  EXPECT_EQ(text_of(moved.members()[2].value), R"([{"k":"and one more long text"}])");
  EXPECT_EQ(text_of(nested), R"({"list":[[1,2],"a text longer than fourteen"]})");
  // A failure midway leaves nothing behind.
  EXPECT_FALSE(parse_content(kNestedDocument.substr(0, kNestedDocument.size() - 3)));
}

// Documents large enough for many chunks, read one after another: the
// second reuses the chunks the first gave back.
TEST(Value, DocumentsReadAgainReuseTheStorageOfFreedOnes) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) text += ',';
    text += R"({"n":[)" + std::to_string(i) + R"(],"name":"a text longer than fourteen )" +
            std::to_string(i) + "\"}";
  }
  text += ']';
  for (int round = 0; round < 3; ++round) {
    const Value value = *parse_value(text);
    ASSERT_EQ(value.elements().size(), 20000u);
    EXPECT_TRUE(text_of(value) == text) << round;
  }
}

}  // namespace
}  // namespace vc
