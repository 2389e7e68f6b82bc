// The chapters of the edit as they leave the program, in programme time: the
// chapters text video platforms read from a description, the description with
// that text appended, and the chapter marks an audio export embeds. Orphaned
// chapters (their anchor word cut away) are left out of all three.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit/edit_model.h"
#include "core/time/rational.h"

namespace vc {

struct ChaptersText {
  std::string text;           // one "<timestamp> <title>\n" line per chapter
  int64_t chapter_count = 0;  // the number of lines
  bool operator==(const ChaptersText&) const = default;
};

// The first chapter at 00:00, each later one at its whole second, raised to
// one second after the one before; "MM:SS" below an hour, else "H:MM:SS".
[[nodiscard]] std::expected<ChaptersText, RationalError> build_chapters_text(
    const EditModel& model);

// The stored description without its trailing white space, then two line
// feeds and the chapters text (one line feed without chapters); only the
// chapters text when the description is absent or all white space; absent
// when both are empty.
std::optional<std::string> compose_description_text(std::optional<std::string_view> stored,
                                                    std::string_view chapters_text);

struct ChapterMark {
  std::string title;
  uint32_t start_ms = 0;
  uint32_t end_ms = 0;  // never below start_ms
  bool operator==(const ChapterMark&) const = default;
};

// Starts in whole milliseconds, each raised to one after the one before; each
// mark ends where the next starts, the last at the programme end.
[[nodiscard]] std::expected<std::vector<ChapterMark>, RationalError> export_chapter_marks(
    const EditModel& model, const Rational& programme_duration);

}  // namespace vc
