#include "core/json/node.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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

}  // namespace
}  // namespace vc
