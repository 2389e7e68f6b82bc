/*
 * Turns the chapters of an edit into description text and into millisecond marks. Both builders
 * start from the same filtered list, so text and marks cover the same chapters in the same order,
 * and both hand on an error from building the views. Each then rounds the times in its own unit
 * and lifts a time that does not pass the one before, so the two sequences can differ.
 * compose_description_text works on strings alone and takes the finished chapters text.
 */
#include "core/export/chapters.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/edit/annotation_view.h"
#include "core/edit/text_keys.h"

namespace vc {
namespace {

std::expected<std::vector<ChapterView>, RationalError> kept_chapter_views(const EditModel& model) {
  auto views = build_chapter_views(model.transcript, model.edit_state);
  if (!views) return views;
  std::erase_if(*views, [](const ChapterView& view) { return view.orphaned; });
  return views;
}

// t x scale / den, toward zero, a denominator below 1 counting as 1.
i128 scaled_whole(const Rational& t, int64_t scale) {
  // The numerator is widened before the multiplication, so the product cannot overflow 64 bits:
  // 62/5 at scale 1000 is 62000 / 5 = 12400.
  return i128{t.num} * scale / std::max<int64_t>(t.den, 1);
}

// Whole milliseconds, 0 when not positive; a time past the 32-bit range (49
// days) is held at its top instead of wrapping round to an early time.
uint32_t whole_millis(const Rational& t) {
  constexpr i128 kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::clamp<i128>(scaled_whole(t, 1000), 0, kMax));
}

// Hours are not padded: 3725 gives 1, then 125 / 60 = 2, then 5, so "1:02:05", while 3599 is still
// "59:59".
std::string timestamp(int64_t s) {
  const int64_t hours = s / 3600;
  const int64_t minutes = s % 3600 / 60;
  const int64_t seconds = s % 60;
  if (s < 3600) return fmt::format("{:02}:{:02}", minutes, seconds);
  return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
}

}  // namespace

std::expected<ChaptersText, RationalError> build_chapters_text(const EditModel& model) {
  const auto views = kept_chapter_views(model);
  if (!views) return std::unexpected(views.error());
  ChaptersText chapters;
  // Starting below zero lets a first chapter at 0 pass the comparison without being raised.
  int64_t previous = -1;
  for (const ChapterView& view : *views) {
    const bool first = chapters.chapter_count == 0;
    const auto whole = first ? i128{0} : scaled_whole(view.output_time, 1);
    // The comparison is with the second already written, not the chapter's own time, so raises
    // carry on: three chapters at 3 s give 0, 3 and 4.
    const int64_t second = whole > previous ? static_cast<int64_t>(whole) : previous + 1;
    previous = second;
    chapters.text += timestamp(second);
    chapters.text += ' ';
    chapters.text += view.title;
    chapters.text += '\n';
    ++chapters.chapter_count;
  }
  return chapters;
}

std::optional<std::string> compose_description_text(std::optional<std::string_view> stored,
                                                    std::string_view chapters_text) {
  // An absent description and one of white space alone both end as an empty view, so past the next
  // branch `stored` is known to hold a value.
  const std::string_view trimmed = stored ? trim_white_space(*stored) : std::string_view{};
  if (trimmed.empty()) {
    if (chapters_text.empty()) return std::nullopt;
    return std::string(chapters_text);
  }
  // The trimmed view ends where the trailing white space begins; the leading
  // white space stays.
  std::string text(
      stored->substr(0, static_cast<size_t>(trimmed.data() + trimmed.size() - stored->data())));
  text += chapters_text.empty() ? "\n" : "\n\n";
  text += chapters_text;
  return text;
}

std::expected<std::vector<ChapterMark>, RationalError> export_chapter_marks(
    const EditModel& model, const Rational& programme_duration) {
  const auto views = kept_chapter_views(model);
  if (!views) return std::unexpected(views.error());
  std::vector<ChapterMark> marks;
  marks.reserve(views->size());
  for (const ChapterView& view : *views) {
    uint32_t start = whole_millis(view.output_time);
    if (!marks.empty() && start <= marks.back().start_ms) {
      const uint32_t previous = marks.back().start_ms;
      // At the top of the range the start repeats, since adding one would wrap it to 0.
      start = previous == std::numeric_limits<uint32_t>::max() ? previous : previous + 1;
    }
    // The end is provisional; it depends on the next start, which is not settled until the whole
    // list has been raised.
    marks.push_back({view.title, start, start});
  }
  const uint32_t programme_end = whole_millis(programme_duration);
  for (size_t k = 0; k < marks.size(); ++k) {
    const uint32_t end = k + 1 < marks.size() ? marks[k + 1].start_ms : programme_end;
    // Matters for the last mark: a start of 30000 with the programme ending at 20000 gives an end
    // of 30000.
    marks[k].end_ms = std::max(end, marks[k].start_ms);
  }
  return marks;
}

}  // namespace vc
