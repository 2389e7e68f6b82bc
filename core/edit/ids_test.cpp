/*
 * Pins down at compile time which conversions and limits the id types have, and at run time that
 * their formatted and JSON forms equal those of the plain number.
 */
#include "core/edit/ids.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <type_traits>
#include <vector>

#include "core/json/codec.h"

namespace vc {
namespace {

// One kind of id never stands for another, nor for its bare number.
static_assert(!std::is_convertible_v<WordId, ClipId>);
static_assert(!std::is_convertible_v<ClipId, ConnectedClipId>);
static_assert(!std::is_convertible_v<ChapterId, LabelId>);
static_assert(!std::is_convertible_v<ExportRangeId, LabelId>);
static_assert(!std::is_convertible_v<SpeakerId, SourceId>);
// The conversion is one-way: a number becomes an id implicitly, but an id does not turn back into
// a number.
static_assert(!std::is_convertible_v<ClipId, int64_t>);
static_assert(std::is_convertible_v<int64_t, ClipId>);

// A class type's limits would be 0 without the specialisation.
static_assert(std::numeric_limits<ClipId>::max().value == std::numeric_limits<int64_t>::max());
static_assert(std::numeric_limits<WordId>::min().value == std::numeric_limits<int64_t>::min());

TEST(Ids, FormatAsTheBareNumber) {
  EXPECT_EQ(fmt::format("{}", ClipId{7}), "7");
  // The width works because the id's formatter inherits the parsing of the one for int64_t.
  EXPECT_EQ(fmt::format("{:>4}", WordId{-3}), "  -3");
}

TEST(Ids, JsonFormsAreTheBareNumber) {
  EXPECT_EQ(to_json_text(std::vector<WordId>{1, -2}), "[1,-2]");
  // JSON object keys are strings, so an id used as a map key is quoted, unlike the ids in the
  // array above.
  EXPECT_EQ(to_json_text(std::map<LabelId, int64_t>{{3, 4}}), R"({"3":4})");
  using Chapters = std::map<ChapterId, int64_t>;
  EXPECT_EQ(read_json_text<Chapters>(R"({"9":1})").value(), (Chapters{{9, 1}}));
  EXPECT_EQ(read_json_text<SourceId>("12").value(), SourceId{12});
  EXPECT_EQ(read_json_text<SourceId>("1.5").error().text(),
            read_json_text<int64_t>("1.5").error().text());
  EXPECT_EQ(read_value<ClipId>(Value(int64_t{5})).value(), ClipId{5});
}

}  // namespace
}  // namespace vc
