/*
 * Runs the path comparison over pairs of spellings and, where a pair counts as the same path, also
 * requires equal hashes. The second test pins the components a path splits into, which accounts
 * for the table's results: the root is a component of its own, and a "." stays only when it leads.
 */
#include "core/base/path_compare.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(PathCompare, ComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/media/talk.mp4", "/media/talk.mp4", true},
      {"/media//talk.mp4", "/media/talk.mp4", true},
      {"/media/./talk.mp4", "/media/talk.mp4", true},
      {"/media/talk/", "/media/talk", true},
      {"media/talk.mp4", "media///talk.mp4", true},
      {"/media/Talk.mp4", "/media/talk.mp4", false},  // letter case counts
      {"/media/talk.mp4", "media/talk.mp4", false},   // the root counts
      {"./talk.mp4", "talk.mp4", false},              // a leading "." is kept
      {"/media/../talk.mp4", "/talk.mp4", false},     // ".." is not resolved
      {"a\\b", "a/b", false},                         // "\" is a letter here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    // Different paths may still collide, so the hashes are compared only for rows marked the same.
    if (c.same) {
      EXPECT_EQ(path_hash(c.a), path_hash(c.b)) << c.a;
    }
  }
}

TEST(PathCompare, Components) {
  EXPECT_EQ(path_components("//a/./b//"), (std::vector<std::string_view>{"/", "a", "b"}));
  EXPECT_EQ(path_components("./a"), (std::vector<std::string_view>{".", "a"}));
  EXPECT_TRUE(path_components("").empty());
}

}  // namespace
}  // namespace vc
