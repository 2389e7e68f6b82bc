/*
 * Pins down how marker text becomes markers and how markers become spans on an axis. The CSV tests
 * feed text through parse_marker_csv, or through parse_csv_rows where quoting is the subject, and
 * compare whole results, skip counts included. The placement tests hand ready-made markers to
 * anchor_markers_to_words. Times are exact rationals, so they are compared by equality, without a
 * tolerance.
 */
#include "core/transcribe/markers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vc {
namespace {

// One frame lasts 1001/30000 s, so 15 frames last 15015/30000 = 1001/2000 s. Timecode 00:00:10:15
// thus gives 10 + 1001/2000 = 21001/2000 s, spelled below as 10 * 2000 + 1001 over 2000.
constexpr Rational kNtsc{30000, 1001};

// A marker without an end, which is also what a row with no usable out time gives.
MarkerEntry point(Rational time, std::string title,
                  std::optional<std::string> comment = std::nullopt) {
  return MarkerEntry{time, std::nullopt, std::move(title), std::move(comment)};
}

struct CsvCase {
  const char* name;
  std::string text;
  std::optional<Rational> frame_rate;
  MarkerList expected;
};

TEST(MarkerCsv, ReadsBothLayouts) {
  // The number closing each expected list is the skip count, in which a header never appears.
  // 1:02:03 and 62:03 are both 3723 s, so equal rows merge into one marker while titles a and b
  // stay two. In the sheet with two skips, 01:00 lacks a third piece and row B has no timecode
  // field.
  const CsvCase cases[] = {
      {"stream row without a header", "0:05:10,editor,ann,\n", std::nullopt,
       {{point({310, 1}, "marker", "ann")}, 0}},
      {"stream header, equal times and titles kept once",
       "TimeStamp,Role,User,Title\n1:02:03,e,ann,Go\n62:03,e,ann,Go\n", std::nullopt,
       {{point({3723, 1}, "Go", "ann")}, 0}},
      {"stream header, equal times with other titles ordered by title",
       "timestamp\n62:03,e,,b\n1:02:03,e,,a\n", std::nullopt,
       {{point({3723, 1}, "a"), point({3723, 1}, "b")}, 0}},
      {"minutes of 60 are no time, two pieces are m:s", "0:00:01\n1:60:00\n12:5\n", std::nullopt,
       {{point({1, 1}, "marker"), point({725, 1}, "marker")}, 1}},
      {"a username equal to the description is no comment", "0:00:07,r,Intro,Intro\n",
       std::nullopt, {{point({7, 1}, "Intro")}, 0}},
      {"signs, blanks inside and values past i64 are no time",
       "0:00:01\n+1:00\n1 :00\n99999999999999999999:00\n", std::nullopt,
       {{point({1, 1}, "marker")}, 3}},
      {"sheet frames at an NTSC rate", "Timecode In,Timecode Out,Name\n00:00:10:15,,Cut\n", kNtsc,
       {{point({10 * 2000 + 1001, 2000}, "Cut")}, 0}},
      {"sheet frames without a rate are ignored", "Timecode In,Name\n00:00:10:15,Cut\n",
       std::nullopt, {{point({10, 1}, "Cut")}, 0}},
      {"drop-frame notation reads like colons", "Timecode In,Name\n00;00;10;15,Cut\n", kNtsc,
       {{point({10 * 2000 + 1001, 2000}, "Cut")}, 0}},
      {"an out time after the in time is the end; one not after it is none",
       "Comment, TIMECODE IN ,Timecode Out\nnote,00:00:05,00:00:09\n,00:00:20,00:00:20\n", std::nullopt,
       {{MarkerEntry{{5, 1}, Rational{9, 1}, "marker", "note"}, point({20, 1}, "marker")}, 0}},
      {"sheet rows without a timecode are skipped", "Name,Timecode\nA,01:00\nB\nC,00:00:01\n",
       std::nullopt, {{point({1, 1}, "C")}, 2}},
      {"a header-only sheet gives nothing and skips nothing", "Timecode In,Name\n", std::nullopt,
       {{}, 0}},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = parse_marker_csv(c.text, c.frame_rate);
    // Stops here on an error, since the next line reads the value.
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, c.expected);
  }
}

TEST(MarkerCsv, RefusesTextOfNeitherLayout) {
  // The first three texts leave no rows at all. The fourth has a header of neither layout, and its
  // first field is no time either. The last shows that a `timestamp` header needs a readable time
  // below it, unlike a sheet header, which may stand alone.
  for (const char* text : {"", "\n\n", "\xEF\xBB\xBF", "title,when\n0:01,x\n",
                           "timestamp\nsoon\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_marker_csv(text, std::nullopt).error(), MarkerError::UnsupportedMarkerFile);
  }
}

TEST(MarkerCsv, QuotingAndLineEndsReadLikeThePlainForm) {
  // Mixes CRLF, lone CR and LF endings with an empty row and a row of blank fields. The quotes in
  // b"o" open in mid-field, so that field reads bo.
  const std::string dressed =
      "\xEF\xBB\xBFtimestamp,role,user,title\r\n\r\n0:01:00,r,\"ann\",\"a, b\"\r\n  , \r"
      "0:02:00,r,b\"o\",\"say \"\"hi\"\"\"\n\n";
  EXPECT_EQ(parse_csv_rows(dressed), (std::vector<CsvRow>{{"timestamp", "role", "user", "title"},
                                                          {"0:01:00", "r", "ann", "a, b"},
                                                          {"0:02:00", "r", "bo", "say \"hi\""}}));
  auto list = parse_marker_csv(dressed, std::nullopt);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->markers, (std::vector<MarkerEntry>{point({60, 1}, "a, b", "ann"),
                                                     point({120, 1}, "say \"hi\"", "bo")}));
  // An unterminated quote runs to the end, line breaks included.
  EXPECT_EQ(parse_csv_rows("a,\"b\nc"), (std::vector<CsvRow>{{"a", "b\nc"}}));
}

TEST(MarkerPlacement, SpansAreShiftedClampedAndDroppedOutsideTheAxis) {
  // One marker for each outcome on a 100 s axis: "early" spans [-15, 15] and is cut to [0, 15],
  // "middle" fits as [20, 50], "ranged" keeps its own end, and "past" starts at 180 and is
  // skipped.
  const std::vector<MarkerEntry> markers = {
      point({5, 1}, "early", "c"),
      point({40, 1}, "middle"),
      MarkerEntry{{50, 1}, Rational{52, 1}, "ranged", std::nullopt},
      point({200, 1}, "past"),
  };
  auto placed = anchor_markers_to_words(markers, Rational{0, 1}, Rational{100, 1});
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, (PlacedMarkers{{{"early", "c", {0, 1}, {15, 1}},
                                     {"middle", std::nullopt, {20, 1}, {50, 1}},
                                     {"ranged", std::nullopt, {50, 1}, {52, 1}}},
                                    1}));
  // A fractional offset stays exact: 50 - 3/2 = 97/2 and 52 - 3/2 = 101/2. Index 2 is still
  // "ranged", as both markers before it stay on the axis.
  auto shifted = anchor_markers_to_words(markers, Rational{-3, 2}, Rational{100, 1});
  ASSERT_TRUE(shifted.has_value());
  EXPECT_EQ(shifted->markers[2].start, (Rational{97, 2}));
  EXPECT_EQ(shifted->markers[2].end, (Rational{101, 2}));
  // "past" now spans [-20, 10], cut to [0, 10]. The others end before 0, "ranged" last of them at
  // -148.
  auto late = anchor_markers_to_words(markers, Rational{-200, 1}, Rational{100, 1});
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->markers.size(), 1u);  // only "past", now at 0
  EXPECT_EQ(late->skipped, 3u);
}

TEST(MarkerPlacement, TimesPastSixtyFourBitsOverflow) {
  const int64_t huge = std::numeric_limits<int64_t>::max();
  const std::vector<MarkerEntry> markers = {point({huge, 1}, "far")};
  EXPECT_EQ(anchor_markers_to_words(markers, Rational{1, 1}, Rational{100, 1}).error(),
            MarkerError::TimeOverflow);
  // The sum is (3 * huge + 1) / 3, which cannot be reduced, so here the common denominator pushes
  // the numerator out of range.
  EXPECT_EQ(anchor_markers_to_words(markers, Rational{1, 3}, Rational{100, 1}).error(),
            MarkerError::TimeOverflow);
}

}  // namespace
}  // namespace vc
