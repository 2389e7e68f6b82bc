#include "core/edit/annotation_view.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/edit/kept_segments.h"
#include "core/edit/output_time.h"
#include "core/edit/word_view.h"

namespace vc {

namespace {

template <class View>
struct Keyed {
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
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed<View>& a, const Keyed<View>& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.view.id < b.view.id;
  });
  std::vector<View> views;
  views.reserve(keyed.size());
  for (Keyed<View>& entry : keyed) views.push_back(std::move(entry.view));
  return views;
}

struct AnchorWord {
  Rational start{};
  WordStatus status = WordStatus::Kept;
};

}  // namespace

std::expected<std::vector<LabelView>, RationalError> build_label_views(
    const SourceTranscript& source, const EditState& state) {
  const IntervalSet excluded = view_excluded_set(source.duration, edit_timeline(state));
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
  std::unordered_map<WordId, AnchorWord> anchors;
  for (std::size_t i = 0; i < source.words.size(); ++i) {
    anchors.try_emplace(source.words[i].id,
                        AnchorWord{source.words[i].start, placement->statuses[i]});
  }

  std::vector<ChapterView> views;
  views.reserve(state.chapters.size());
  for (const auto& [id, chapter] : state.chapters) {
    const auto anchor = anchors.find(chapter.anchor);
    const bool found = anchor != anchors.end();
    auto at = source_to_output_time(placement->map, found ? anchor->second.start : Rational{0, 1});
    if (!at) return std::unexpected(at.error());
    views.push_back({id, chapter.anchor, chapter.title, *at,
                     !found || anchor->second.status == WordStatus::Cut});
  }
  std::stable_sort(views.begin(), views.end(), [](const ChapterView& a, const ChapterView& b) {
    if (a.output_time != b.output_time) return a.output_time < b.output_time;
    return a.id < b.id;
  });
  return views;
}

}  // namespace vc
