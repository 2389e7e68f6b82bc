/*
 * These tests pin down how chapters become markers. One runs read_embedded_markers on an MKV whose
 * chapters come from an ffmetadata file, another calls markers_from_chapters directly with
 * hand-made facts, and the last separates a file that fails to open from one without chapters. The
 * expected value is a marker list in time order, then the number of chapters skipped for an
 * unusable time.
 */
#include "core/media/embedded_markers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

MarkerEntry marker(Rational time, std::string title) {
  return MarkerEntry{time, std::nullopt, std::move(title), std::nullopt};
}

TEST(EmbeddedMarkers, ReadsTheChaptersOfAnMkvWrittenFromFfmetadata) {
  TempDir dir;
  std::ofstream(dir / "chapters.txt")
      << ";FFMETADATA1\n"
         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=2000\n"
         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\ntitle=Q&A\n";
  // Input 1 is the text file, so -map_chapters 1 takes the chapters from there while -map 0 takes
  // the sine audio.
  const std::filesystem::path path =
      make_media(dir, "talk.mkv",
                 "-f lavfi -i sine=duration=3 -i '" + (dir / "chapters.txt").string() +
                     "' -map 0 -map_chapters 1 -c:a pcm_s16le");
  const auto markers = read_embedded_markers(path);
  ASSERT_TRUE(markers) << markers.error().text;
  // The repeated Intro chapter yields one marker. START=1500 at 1/1000 becomes 3/2 s, and its
  // missing title becomes "marker".
  EXPECT_EQ(*markers,
            (EmbeddedMarkers{
                {marker({0, 1}, "Intro"), marker({3, 2}, "marker"), marker({2, 1}, "Q&A")}, 0}));
}

TEST(EmbeddedMarkers, SkipsAndCountsChaptersWithoutAUsableTime) {
  const ChapterFacts chapters[] = {
      {{1, 0}, 5, "zero time base"},
      {{0, 1000}, 5, "zero numerator"},
      {{1, 1000}, -1, "before the start"},
      {{1000000, 1}, INT64_MAX / 10, "too late"},
      {{1, 1000}, 2500, "B"},
      {{1, 90000}, 225000, "A"},
      {{1, 1000}, 2500, "B"},
      {{1, 1000}, 1000, ""},
      {{1, 1000}, 1000, std::nullopt},
      {{1, 1000}, 1000, "\xff\xfe"},
      {{1, 1000}, 2500, "Ba"},
  };
  // The first four facts are skipped and counted. 2500/1000 and 225000/90000 both reduce to 5/2,
  // so the title decides the order there. The empty, absent and invalid UTF-8 titles all become
  // "marker" at 1 s and merge into one.
  EXPECT_EQ(markers_from_chapters(chapters),
            (EmbeddedMarkers{{marker({1, 1}, "marker"), marker({5, 2}, "A"), marker({5, 2}, "B"),
                              marker({5, 2}, "Ba")},
                             4}));
}

TEST(EmbeddedMarkers, FailsOnlyWhenTheFileCannotBeOpened) {
  TempDir dir;
  const auto missing = read_embedded_markers(dir / "missing.mkv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  const auto none = read_embedded_markers(
      make_media(dir, "plain.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s16le"));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, EmbeddedMarkers{});
}

}  // namespace
}  // namespace vc
