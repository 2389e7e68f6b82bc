/*
 * Turns markers from a file or from the source's chapters into labels on transcript words. Prepare
 * copies what the job needs out of the session into a plan, the job reads and places the markers
 * from that plan alone, and commit looks up the words in the model open at that time and applies
 * the labels. Each step hands back the first IpcError it meets, so nothing is applied after a
 * failed read. The skipped count travels with the markers and grows from stage to stage.
 */
#include "core/ipc/marker_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/base/io_error.h"
#include "core/base/utf8.h"
#include "core/edit/command.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/edit_road.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/media/embedded_markers.h"
#include "core/project/meta.h"
#include "core/project/sources.h"

namespace vc {

namespace {

// Both the row check and prepare_marker_import call this, so no plan gets a zero or negative
// denominator, whichever way the request arrives. A negative offset is written with a negative
// numerator.
std::optional<IpcError> refuse_offset_den(int64_t offset_den) {
  if (offset_den >= 1) return std::nullopt;
  return invalid_command(fmt::format("offset_den must be positive, got {}", offset_den));
}

IpcError marker_file_error(const std::filesystem::path& path, std::string_view reason) {
  return IpcError{IpcErrorCode::Io,
                  fmt::format("could not read marker file {}: {}", path.string(), reason)};
}

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// The whole file as UTF-8 text. The file is the user's: it is only read.
std::expected<std::string, IpcError> read_marker_file(const std::filesystem::path& path) {
  // The pointer closes the file on each way out, and does not call fclose when the open failed.
  // Binary mode keeps the bytes as they are on disk.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::unexpected(marker_file_error(path, os_error_text(errno)));
  std::string text;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // fread gives 0 at the end of the file and on an error alike. Without this test a file that
  // failed halfway would pass as a shorter, complete one. On Linux a directory can be opened and
  // fails only here.
  if (std::ferror(file.get())) return std::unexpected(marker_file_error(path, os_error_text(errno)));
  // Checked on the whole text and not per chunk, because a multi-byte character may lie across the
  // edge of two 65536-byte reads.
  if (!is_valid_utf8(text)) {
    return std::unexpected(marker_file_error(path, "the text is not valid UTF-8"));
  }
  return text;
}

std::expected<EmbeddedMarkers, IpcError> read_chapters(const std::filesystem::path& media_path) {
  auto read = read_embedded_markers(media_path);
  if (!read) return std::unexpected(IpcError{IpcErrorCode::MediaProbeFailed, read.error().text});
  return std::move(*read);
}

// later - earlier as a distance; none when it does not fit.
std::optional<Rational> distance(const Rational& later, const Rational& earlier) {
  auto difference = rational_checked_sub(later, earlier);
  // The result has two layers, and an empty inner one counts as a failure just like an outer
  // error. Both must be tested before the double dereference below.
  if (!difference || !*difference) return std::nullopt;
  return **difference;
}

}  // namespace

// ---- Prepare ----------------------------------------------------------------------

std::expected<MarkerImportPlan, IpcError> prepare_marker_import(Dispatcher& dispatcher,
                                                                const std::filesystem::path& path,
                                                                int64_t offset_num,
                                                                int64_t offset_den) {
  if (auto refused = refuse_offset_den(offset_den)) return std::unexpected(std::move(*refused));
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // The session is dereferenced without a test of its own, so this must stay behind the successful
  // edit_model_of_session above.
  auto frame_rate = map_error(get_source_frame_rate(dispatcher.session->project));
  if (!frame_rate) return std::unexpected(std::move(frame_rate.error()));
  // The duration goes in by value, so the job needs neither the model nor the session.
  return MarkerImportPlan{path, (*model)->transcript.duration, Rational{offset_num, offset_den},
                          *frame_rate};
}

std::expected<EmbeddedMarkerPlan, IpcError> prepare_embedded_marker_import(Dispatcher& dispatcher) {
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  auto media = primary_source_media(dispatcher);
  if (!media) return std::unexpected(std::move(media.error()));
  return EmbeddedMarkerPlan{std::move(*media), (*model)->transcript.duration};
}

std::expected<std::filesystem::path, IpcError> primary_source_media(Dispatcher& dispatcher) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  auto primary = map_error(get_primary_source((*session)->project));
  if (!primary) return std::unexpected(std::move(primary.error()));
  // A lookup that worked may still find no source; this second layer is told apart from the lookup
  // error above.
  if (!*primary) return std::unexpected(IpcError{IpcErrorCode::UnknownSource, "no source media imported"});
  return find_source_media(dispatcher, (**primary).source_id);
}

// ---- Jobs -------------------------------------------------------------------------

std::expected<PlacedMarkers, IpcError> import_markers_job(const MarkerImportPlan& plan) {
  auto text = read_marker_file(plan.path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto list = map_error(parse_marker_csv(*text, plan.frame_rate));
  if (!list) return std::unexpected(std::move(list.error()));
  auto placed = map_error(anchor_markers_to_words(list->markers, plan.offset, plan.duration));
  if (!placed) return std::unexpected(std::move(placed.error()));
  // Two stages drop markers: 2 skipped by the parse and 1 by the placement are reported as 3.
  placed->skipped += list->skipped;
  return placed;
}

std::expected<PlacedMarkers, IpcError> import_embedded_markers_job(
    const EmbeddedMarkerPlan& plan) {
  auto chapters = read_chapters(plan.media_path);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  // Chapter times get a zero offset, whereas a marker file brings its own in the plan.
  auto placed = map_error(anchor_markers_to_words(chapters->markers, Rational{0, 1}, plan.duration));
  if (!placed) return std::unexpected(std::move(placed.error()));
  placed->skipped += chapters->skipped;
  return placed;
}

// Counts before placement, so it needs no duration and can be higher than the number of labels an
// import makes: 5 usable and 2 unusable chapters answer 7 even if placement drops one.
std::expected<replies::EmbeddedMarkerCount, IpcError> get_embedded_marker_count_job(
    const std::filesystem::path& media_path) {
  auto chapters = read_chapters(media_path);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  return replies::EmbeddedMarkerCount{
      static_cast<int64_t>(chapters->markers.size() + chapters->skipped)};
}

// ---- Commit -----------------------------------------------------------------------

std::optional<std::pair<WordId, WordId>> marker_word_range(std::span<const SourceWord> words,
                                                           const Rational& start,
                                                           const Rational& end) {
  // [first, last): the words that end at or after start and begin at or before end.
  const auto first = std::ranges::partition_point(
      words, [&](const SourceWord& word) { return word.end < start; });
  // Starting at first keeps last from falling before it, so an untouched span gives an empty range
  // and not a reversed one. With words over [1, 2) and [3, 4) and a span from 2.1 to 2.2, both
  // searches stop at the second word.
  const auto last = std::ranges::partition_point(
      first, words.end(), [&](const SourceWord& word) { return !(word.start > end); });
  if (first != last) return std::pair{first->id, (last - 1)->id};
  // Nothing covered: the word ending before the span or the one starting after it.
  std::optional<std::pair<Rational, WordId>> before;
  std::optional<std::pair<Rational, WordId>> after;
  // From here first equals last: the word before it ends before start, and the word at it begins
  // after end, so both gaps are above zero.
  if (first != words.begin()) {
    const std::optional<Rational> gap = distance(start, (first - 1)->end);
    // One gap that does not fit gives up the whole search, even with a usable word on the other
    // side, because the two could not be compared.
    if (!gap) return std::nullopt;
    before = std::pair{*gap, (first - 1)->id};
  }
  if (last != words.end()) {
    const std::optional<Rational> gap = distance(last->start, end);
    if (!gap) return std::nullopt;
    after = std::pair{*gap, last->id};
  }
  // Written as "after is not nearer" so that a tie goes to the earlier word. For a span from 2.4
  // to 2.6 between words ending at 2 and starting at 3, both gaps are 0.4 and the earlier wins;
  // from 2.7 to 2.8 they are 0.7 and 0.2, and the later wins.
  if (before && (!after || !(after->first < before->first))) return std::pair{before->second, before->second};
  if (after) return std::pair{after->second, after->second};
  return std::nullopt;
}

std::expected<replies::MarkersImported, IpcError> commit_marker_import(Dispatcher& dispatcher,
                                                                       const PlacedMarkers& placed,
                                                                       EditOrigin origin,
                                                                       EventSink& sink) {
  auto skipped = static_cast<int64_t>(placed.skipped);
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // Holds pointers into placed.markers, which stays unchanged for the whole call. Ranges are found
  // first, so ids are allocated only for markers that become labels.
  std::vector<std::pair<const PlacedMarker*, std::pair<WordId, WordId>>> ranged;
  for (const PlacedMarker& marker : placed.markers) {
    auto range = marker_word_range((*model)->transcript.words, marker.start, marker.end);
    if (range) {
      ranged.emplace_back(&marker, *range);
    } else {
      ++skipped;
    }
  }
  // Leaves before an id is allocated or a command is built, so an empty command list never reaches
  // the edit code.
  if (ranged.empty()) return replies::MarkersImported{0, skipped, undo_state_of(**model)};
  std::vector<Command> labels;
  for (const auto& [marker, words] : ranged) {
    auto id = map_error(allocate_annotation_id(dispatcher.session->project));
    // A failed allocation ends the import while the labels are still only a local list, so none of
    // them is applied.
    if (!id) return std::unexpected(std::move(id.error()));
    labels.push_back(
        AnnotationCommand{AddLabel{*id, words.first, words.second, marker->title, marker->comment}});
  }
  auto applied =
      apply_edit_command(dispatcher, single_or_list_command(std::move(labels)), origin, sink);
  if (!applied) return std::unexpected(std::move(applied.error()));
  // The undo state is taken from the applied edit, not from the model pointer fetched before it.
  return replies::MarkersImported{static_cast<int64_t>(ranged.size()), skipped, applied->undo};
}

// ---- Rows -------------------------------------------------------------------------

std::optional<IpcError> check_import_markers(const ops::ImportMarkers& op) {
  auto path = op.path.checked("path");
  if (!path) return invalid_command(std::move(path.error()));
  return refuse_offset_den(op.offset_den);
}

ReplyOutcome import_markers_one_shot(OpContext& context, ops::ImportMarkers& op) {
  // The op still carries the raw path, so it is checked again here to get the path itself, even
  // where check_import_markers has already run.
  auto path = op.path.checked("path");
  if (!path) return std::unexpected(invalid_command(std::move(path.error())));
  auto plan = prepare_marker_import(context.dispatcher, *path, op.offset_num, op.offset_den);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto placed = import_markers_job(*plan);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return reply_outcome(commit_marker_import(context.dispatcher, *placed, op.origin, context.sink));
}

ReplyOutcome import_embedded_markers_one_shot(OpContext& context, ops::ImportEmbeddedMarkers& op) {
  auto plan = prepare_embedded_marker_import(context.dispatcher);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto placed = import_embedded_markers_job(*plan);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return reply_outcome(commit_marker_import(context.dispatcher, *placed, op.origin, context.sink));
}

// Ends after the job: a count changes nothing, so there is no commit and the sink stays unused.
ReplyOutcome get_embedded_marker_count_one_shot(OpContext& context,
                                                ops::GetEmbeddedMarkerCount&) {
  auto media = prepare_embedded_marker_count(context.dispatcher);
  if (!media) return std::unexpected(std::move(media.error()));
  return reply_outcome(get_embedded_marker_count_job(*media));
}

}  // namespace vc
