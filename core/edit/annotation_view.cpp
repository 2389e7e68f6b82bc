/*
 * Turns the annotations of an edit into sorted views with output times. Each builder first makes a
 * map from source to output time, then places its annotations through it and sorts the result.
 * Labels and export ranges share one template and differ in the map they pass: source order for
 * labels, timeline order for ranges. Chapters are single points, so they look up one anchor word
 * each. The first time calculation that fails ends the build with its error, and no partial list
 * is returned.
 */
#include "core/edit/annotation_view.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/edit/kept_segments.h"
#include "core/edit/output_time.h"
#include "core/edit/transcript_lists.h"
#include "core/edit/word_view.h"

namespace vc {

namespace {

template <class View>
struct Keyed {
  // Kept beside the view because the view holds output times, while the sort goes by source time.
  Rational key{};
  View view;
};

// Views of word-span annotations (labels, export ranges) in ascending id order,
// sorted by the start word's source start, then id.
template <class View, class Key, class Annotation, class MakeView>
[[nodiscard]] std::expected<std::vector<View>, RationalError> span_views(
    const SourceTranscript& source, const OutputTimeMap& map,
    const std::map<Key, Annotation>& annotations, MakeView make_view) {
  std::vector<Keyed<View>> keyed;
  keyed.reserve(annotations.size());
  for (const auto& [id, annotation] : annotations) {
    auto span = word_span_output_range(source.words, map, annotation.start, annotation.end);
    if (!span) return std::unexpected(span.error());
    keyed.push_back({span->sort_key, make_view(id, annotation, *span)});
  }
  // Ids break ties between spans with the same key, so two labels on one start word have a fixed
  // order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed<View>& a, const Keyed<View>& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.view.id < b.view.id;
  });
  std::vector<View> views;
  views.reserve(keyed.size());
  for (Keyed<View>& entry : keyed) views.push_back(std::move(entry.view));
  return views;
}

}  // namespace

std::expected<std::vector<LabelView>, RationalError> build_label_views(
    const SourceTranscript& source, const EditState& state) {
  const IntervalSet excluded = view_excluded_set(source.duration, edit_timeline(state));
  // Source order is what sets labels apart: if [5, 10) plays before [0, 5), a label on a word at 1
  // s stays at 1, while an export range on it lands at 6.
  auto kept = kept_segments_in_source_order(source.duration, excluded);
  if (!kept) return std::unexpected(kept.error());
  auto map = output_time_map(kept->segments);
  if (!map) return std::unexpected(map.error());
  return span_views<LabelView>(
      source, *map, state.labels, [](LabelId id, const Label& label, const WordSpanOutput& span) {
        return LabelView{id,         label.start,       label.end,       label.title,
                         label.note, span.output_start, span.output_end, span.orphaned};
      });
}

std::expected<std::vector<ExportRangeView>, RationalError> build_export_range_views(
    const SourceTranscript& source, const EditState& state) {
  const Timeline* timeline = edit_timeline(state);
  auto map =
      timeline_order_map(source.duration, timeline, view_excluded_set(source.duration, timeline));
  if (!map) return std::unexpected(map.error());
  return span_views<ExportRangeView>(
      source, *map, state.export_ranges,
      [](ExportRangeId id, const ExportRange& range, const WordSpanOutput& span) {
        return ExportRangeView{id,           range.start,       range.end,
                               range.title,  span.output_start, span.output_end,
                               span.orphaned};
      });
}

std::expected<std::vector<ChapterView>, RationalError> build_chapter_views(
    const SourceTranscript& source, const EditState& state) {
  auto placement = word_placement(source, edit_timeline(state));
  if (!placement) return std::unexpected(placement.error());
  // The anchors are few and the words many: look the anchors up in one pass.
  std::vector<WordId> anchor_ids;
  anchor_ids.reserve(state.chapters.size());
  for (const auto& [id, chapter] : state.chapters) anchor_ids.push_back(chapter.anchor);
  const std::vector<std::optional<std::size_t>> anchors =
      first_word_indices(anchor_ids, source.words);

  std::vector<ChapterView> views;
  views.reserve(state.chapters.size());
  // Counts in step with the map's iteration. The ids were collected by an equal loop over the same
  // unchanged map, so anchors[k] belongs to the k-th chapter.
  std::size_t k = 0;
  for (const auto& [id, chapter] : state.chapters) {
    const std::optional<std::size_t> anchor = anchors[k++];
    auto at = source_to_output_time(placement->map,
                                    anchor ? source.words[*anchor].start : Rational{0, 1});
    if (!at) return std::unexpected(at.error());
    // The test for a missing anchor must come first, as it guards the index into statuses, which
    // runs parallel to source.words. A partly cut word does not have the status Cut, so its
    // chapter is not orphaned.
    views.push_back({id, chapter.anchor, chapter.title, *at,
                     !anchor || placement->statuses[*anchor] == WordStatus::Cut});
  }
  // The chapters were visited by id, and cuts or reordering can change their order in time, so the
  // sort has to follow the mapping.
  std::stable_sort(views.begin(), views.end(), [](const ChapterView& a, const ChapterView& b) {
    if (a.output_time != b.output_time) return a.output_time < b.output_time;
    return a.id < b.id;
  });
  return views;
}

}  // namespace vc
