/*
 * Turns container chapters into a sorted marker list without repeats. Reading a file gathers plain
 * facts about each chapter and hands them to markers_from_chapters, which needs no open file and
 * can be used by itself. Chapter times stay exact fractions throughout.
 */
#include "core/media/embedded_markers.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "core/base/utf8.h"
#include "core/media/media_open.h"

namespace vc {

namespace {

// __extension__ keeps -Wpedantic quiet about the GCC 128-bit type.
__extension__ typedef __int128 i128;

// start × num / den, reduced; none when the numerator does not fit.
std::optional<Rational> chapter_time(int64_t start, AVRational time_base) {
  const i128 scaled = i128{start} * time_base.num;
  const int64_t den = time_base.den;
  // gcd(scaled, den) = gcd(den, scaled mod den), which fits 64 bits.
  const int64_t divisor = std::gcd(den, static_cast<int64_t>(scaled % den));
  const i128 num = scaled / divisor;
  if (num > std::numeric_limits<int64_t>::max()) return std::nullopt;
  return Rational{static_cast<int64_t>(num), den / divisor};
}

constexpr std::string_view kUntitled = "marker";

}  // namespace

void dedup_markers(std::vector<MarkerEntry>& markers) {
  std::ranges::stable_sort(markers, [](const MarkerEntry& a, const MarkerEntry& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.title < b.title;
  });
  // unique compares neighbours only, so it depends on the sort above. The end and comment are not
  // compared; of two repeats the one that came first stays, with its own.
  const auto repeats = std::ranges::unique(markers, [](const MarkerEntry& a, const MarkerEntry& b) {
    return identical(a.time, b.time) && a.title == b.title;
  });
  markers.erase(repeats.begin(), repeats.end());
}

EmbeddedMarkers markers_from_chapters(std::span<const ChapterFacts> chapters) {
  EmbeddedMarkers result;
  for (const ChapterFacts& chapter : chapters) {
    std::optional<Rational> time;
    if (chapter.time_base.num > 0 && chapter.time_base.den > 0 && chapter.start >= 0) {
      time = chapter_time(chapter.start, chapter.time_base);
    }
    if (!time) {
      ++result.skipped;
      continue;
    }
    const bool titled = chapter.title && !chapter.title->empty() && is_valid_utf8(*chapter.title);
    result.markers.push_back(
        MarkerEntry{*time, std::nullopt, std::string(titled ? *chapter.title : kUntitled), {}});
  }
  // Repeats dropped here are not added to skipped.
  dedup_markers(result.markers);
  return result;
}

std::expected<EmbeddedMarkers, FfmpegError> read_embedded_markers(
    const std::filesystem::path& path) {
  init_ffmpeg();
  std::expected<MediaInput, FfmpegError> opened = open_input_with_probe_limits(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const AVFormatContext& input = **opened;
  std::vector<ChapterFacts> chapters;
  for (unsigned i = 0; i < input.nb_chapters; ++i) {
    const AVChapter& chapter = *input.chapters[i];
    const AVDictionaryEntry* title = av_dict_get(chapter.metadata, "title", nullptr, 0);
    // The title is a view into the open input's metadata. It stays valid because opened lives
    // until the function returns, by which time the markers hold their own copies.
    chapters.push_back(ChapterFacts{
        chapter.time_base, chapter.start,
        title == nullptr ? std::nullopt : std::optional<std::string_view>(title->value)});
  }
  return markers_from_chapters(chapters);
}

}  // namespace vc
