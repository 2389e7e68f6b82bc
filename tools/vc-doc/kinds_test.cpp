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

// The forms replies carry: a command's absent optional fields become null, and
// a connected clip's content is written "kind" first, without a background it
// does not have.
TEST(VcDocKinds, CommandAndConnectedClipFormsOfReplies) {
  EXPECT_EQ(
      run("command", R"({"title":"Intro","kind":"AddLabel","id":5,"start_word":1,"end_word":3})"),
      R"({"kind":"AddLabel","id":5,"start_word":1,"end_word":3,"title":"Intro","note":null})");
  EXPECT_EQ(run("command", R"({"kind":"MoveClips","first":2,"last":4})"),
            R"({"kind":"MoveClips","first":2,"last":4,"before":null})");
  EXPECT_EQ(run("connected-clip",
                R"({"id":3,"clip":1,"at":[2,1],"duration":[5,2],"lane":1,"frame":[960,540,500],)"
                R"("content":{"style":["box","bold",[1,2,3,4]],"text":"Hi","kind":"text"}})"),
            R"({"id":3,"clip":1,"at":{"num":2,"den":1},"duration":{"num":5,"den":2},"lane":1,)"
            R"("frame":{"cx":960,"cy":540,"size":500},"content":{"kind":"text","text":"Hi",)"
            R"("style":{"look":"box","font":"bold","textColor":{"r":1,"g":2,"b":3,"a":4}}}})");
}

}  // namespace
}  // namespace vc
