// Where the labels, export ranges and chapters of an edit fall in the programme.
// An annotation whose words play no longer is kept, marked orphaned, at the place
// where the material after it plays; one whose word is missing is orphaned at 0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/edit_state.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"

namespace vc {

struct LabelView {
  LabelId id = 0;
  WordId start_word_id = 0;
  WordId end_word_id = 0;
  std::string title;
  std::optional<std::string> note;
  Rational output_start{};
  Rational output_end{};
  bool orphaned = false;  // nothing between its words is kept
  bool operator==(const LabelView&) const = default;
};

struct ExportRangeView {
  ExportRangeId id = 0;
  WordId start_word_id = 0;
  WordId end_word_id = 0;
  std::string title;
  Rational output_start{};
  Rational output_end{};
  bool orphaned = false;
  bool operator==(const ExportRangeView&) const = default;
};

struct ChapterView {
  ChapterId id = 0;
  WordId word_id = 0;  // the anchor
  std::string title;
  Rational output_time{};
  bool orphaned = false;  // its anchor word is wholly cut or missing
  bool operator==(const ChapterView&) const = default;
};

// By the start word's source start, then id. Labels are placed over the kept
// material in source order, also when the timeline plays it out of order.
[[nodiscard]] std::expected<std::vector<LabelView>, RationalError> build_label_views(
    const SourceTranscript& source, const EditState& state);

// By the start word's source start, then id; placed in the timeline's order.
[[nodiscard]] std::expected<std::vector<ExportRangeView>, RationalError> build_export_range_views(
    const SourceTranscript& source, const EditState& state);

// By output time, then id.
[[nodiscard]] std::expected<std::vector<ChapterView>, RationalError> build_chapter_views(
    const SourceTranscript& source, const EditState& state);

}  // namespace vc
