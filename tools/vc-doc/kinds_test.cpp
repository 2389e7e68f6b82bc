#include "tools/vc-doc/kinds.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

std::string run(std::string_view kind, std::string_view text) {
  const DocKind* found = find_doc_kind(kind);
  if (found == nullptr) return "no such kind";
  auto result = found->rewrite(text);
  return result ? *result : "failure: " + result.error().text();
}

TEST(VcDocKinds, RewritesOrGivesTheExactFailure) {
  EXPECT_EQ(run("json", " {\"b\" : 1e3, \"a\":[-0, \"\\u00e9\"], \"b\":null} "),
            "{\"b\":1000.0,\"a\":[-0.0,\"\xc3\xa9\"],\"b\":null}");
  EXPECT_EQ(run("json", ""), "failure: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(run("rational", "[4,8]"), R"({"num":4,"den":8})");
  EXPECT_EQ(run("rational", "[1,2,3]"), "failure: trailing characters at line 1 column 6");
  EXPECT_EQ(run("nothing", "1"), "no such kind");
}

}  // namespace
}  // namespace vc
