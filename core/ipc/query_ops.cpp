/*
 * Answers queries about the open project. Handlers for edit views pass the model's transcript and
 * edit state to a view builder and wrap the result, with time errors mapped by view_reply;
 * handlers for the primary source read the project store and map its errors with map_error. Probe
 * data is read key by key, so one bad key costs only its own field. The disclosure check is split
 * in two: one step collects its input from the dispatcher, the other computes the report from that
 * input alone.
 */
#include "core/ipc/query_ops.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "core/analysis/silences.h"
#include "core/edit/annotation_view.h"
#include "core/edit/clip_view.h"
#include "core/edit/connected_views.h"
#include "core/edit/kept_segments.h"
#include "core/edit/word_range.h"
#include "core/edit/word_view.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/op.h"
#include "core/ipc/project_fillers.h"
#include "core/json/node.h"
#include "core/project/media_headers.h"
#include "core/project/meta.h"
#include "core/project/project_error.h"
#include "core/transcribe/disclosure.h"
#include "core/transcribe/phrase_list.h"
#include "core/transcribe/retake.h"
#include "core/transcribe/search.h"

namespace vc {

namespace {

// A view's time error through the time-error mapper, or the reply R around it.
template <class R, class T>
ReplyOutcome view_reply(std::expected<T, RationalError> view) {
  if (!view) return std::unexpected(time_error_to_ipc_error(view.error()));
  // R is built from the view as its only initialiser, so a reply type used here must take the view
  // as its first member.
  return R{std::move(*view)};
}

// Always present inside a model.
const Timeline& model_timeline(const EditModel& model) { return *edit_timeline(model.edit_state); }

// Pixels on the 1080 x 1920 portrait canvas: top, bottom, left, right.
constexpr replies::SafeAreas kSafeAreas{.canvas_width = 1080,
                                        .canvas_height = 1920,
                                        .union_area = {270, 490, 64, 144},
                                        .tiktok = {130, 480, 60, 140},
                                        .reels = {270, 420, 64, 140},
                                        .shorts = {176, 480, 64, 144}};

// ---- The probe record's keys, each read alone ---------------------------------

const Value* member(const Value& record, std::string_view key) {
  // Null both for a missing key and for a record that is not an object, so the readers below need
  // no separate case for a probe record that could not be parsed.
  return record.is_object() ? record.find(key) : nullptr;
}

std::optional<bool> boolean_key(const Value& record, std::string_view key) {
  const Value* node = member(record, key);
  // A value of another kind counts as missing: a 1 or the string "true" gives no answer instead of
  // being converted.
  if (node == nullptr || node->kind() != NodeKind::Boolean) return std::nullopt;
  return node->as_bool();
}

// A non-negative integer that fits T.
template <class T>
std::optional<T> unsigned_key(const Value& record, std::string_view key) {
  const Value* node = member(record, key);
  // The range is checked before the cast, so a number too large is dropped and not cut down. For
  // uint16_t, 65535 is returned and 65536 gives nothing; a plain cast would have made it 0.
  if (node == nullptr || node->kind() != NodeKind::Unsigned ||
      node->as_unsigned() > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
    return std::nullopt;
  }
  return static_cast<T>(node->as_unsigned());
}

// An integer can arrive as a Signed or an Unsigned node, and both are accepted. An unsigned
// 2500000 fails the first test and is taken by unsigned_key, which refuses values above the
// int64_t maximum.
std::optional<int64_t> signed_key(const Value& record, std::string_view key) {
  const Value* node = member(record, key);
  if (node != nullptr && node->kind() == NodeKind::Signed) return node->as_signed();
  return unsigned_key<int64_t>(record, key);
}

std::optional<SourceColorClass> color_key(const Value& record) {
  const Value* node = member(record, "color");
  if (node == nullptr) return std::nullopt;
  // A color that does not convert is left out of the reply; its error is dropped on purpose of
  // keeping the other fields.
  auto color = source_color_class_from_value(*node);
  if (!color) return std::nullopt;
  return *color;
}

}  // namespace

// ---- The model's views --------------------------------------------------------

ReplyOutcome get_chapters_op(OpContext& context, ops::GetChapters&) {
  const EditModel& model = *context.model;
  return view_reply<replies::Chapters>(build_chapter_views(model.transcript, model.edit_state));
}

// Written out instead of going through view_reply, because the builder gives a list and the reply
// holds one clip. No export range is a normal case and gives an empty Clip; otherwise the first
// view is the answer.
ReplyOutcome get_clip_op(OpContext& context, ops::GetExportRange&) {
  const EditModel& model = *context.model;
  auto views = build_export_range_views(model.transcript, model.edit_state);
  if (!views) return std::unexpected(time_error_to_ipc_error(views.error()));
  if (views->empty()) return replies::Clip{};
  return replies::Clip{std::move(views->front())};
}

ReplyOutcome get_labels_op(OpContext& context, ops::GetLabels&) {
  const EditModel& model = *context.model;
  return view_reply<replies::Labels>(build_label_views(model.transcript, model.edit_state));
}

ReplyOutcome get_timeline_kept_op(OpContext& context, ops::GetTimelineKept&) {
  const EditModel& model = *context.model;
  return view_reply<replies::TimelineKept>(
      timeline_kept_summary(model.transcript.duration, edit_timeline(model.edit_state)));
}

ReplyOutcome get_transcript_kept_op(OpContext& context, ops::GetTranscriptKept&) {
  const EditModel& model = *context.model;
  return view_reply<replies::TranscriptKept>(
      transcript_kept_summary(model.transcript, edit_timeline(model.edit_state)));
}

// Needs the filler words as well as the model. The model is fetched here and not taken from
// context.model, so a language that can't be read is reported before the model is asked for.
ReplyOutcome get_word_views_op(OpContext& context, ops::GetWordViews&) {
  auto vocabulary = project_filler_words(context.session->project);
  if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
  auto found = edit_model_of_session(context.dispatcher);
  if (!found) return std::unexpected(std::move(found.error()));
  const EditModel& model = **found;
  return view_reply<replies::WordViews>(
      compute_word_views(model.transcript, model.edit_state, *vocabulary));
}

// The markers come back as a plain value with no time error to map, so the reply is built
// directly.
ReplyOutcome get_transcript_markers_op(OpContext& context, ops::GetTranscriptMarkers&) {
  const EditModel& model = *context.model;
  return replies::TranscriptMarkers{
      transcript_markers(model.transcript, edit_timeline(model.edit_state))};
}

ReplyOutcome get_word_timeline_op(OpContext& context, ops::GetWordTimeline&) {
  const EditModel& model = *context.model;
  return view_reply<replies::WordTimeline>(
      word_timeline(model.transcript, edit_timeline(model.edit_state)));
}

ReplyOutcome search_transcript_op(OpContext& context, ops::SearchTranscript& op) {
  const EditModel& model = *context.model;
  return replies::SearchResults{search_transcript(model.transcript, model.edit_state, op.query)};
}

ReplyOutcome get_telemetry_op(OpContext& context, ops::GetTelemetry&) {
  return replies::Telemetry{context.model->telemetry};
}

ReplyOutcome get_transitions_op(OpContext& context, ops::GetTransitions&) {
  // transition_views takes a pointer; the address of model_timeline's result is never null.
  return replies::Transitions{transition_views(&model_timeline(*context.model))};
}

ReplyOutcome get_timeline_op(OpContext& context, ops::GetTimeline&) {
  return replies::Timeline{clip_tick_views(model_timeline(*context.model).clips)};
}

ReplyOutcome get_connected_clips_op(OpContext& context, ops::GetConnectedClips&) {
  return replies::ConnectedClips{build_connected_clip_views(model_timeline(*context.model))};
}

// ---- The primary source -------------------------------------------------------

// The store refuses a part that does not fit 32 bits as corrupt metadata.
ReplyOutcome get_source_frame_rate_op(OpContext& context, ops::GetSourceFrameRate&) {
  auto rate = map_error(get_source_frame_rate(context.session->project));
  if (!rate) return std::unexpected(std::move(rate.error()));
  // Two layers again: a failed read was returned above, while no stored rate is a valid answer and
  // gives an empty reply.
  if (!*rate) return replies::SourceFrameRate{};
  return replies::SourceFrameRate{static_cast<uint32_t>((*rate)->num),
                                  static_cast<uint32_t>((*rate)->den)};
}

ReplyOutcome get_primary_source_path_op(OpContext& context, ops::GetPrimarySourcePath&) {
  auto path = map_error(primary_source_media_path(context.session->project));
  if (!path) return std::unexpected(std::move(path.error()));
  // A project without a primary source path gets an empty reply, not an error.
  if (!*path) return replies::PrimarySourcePath{};
  return replies::PrimarySourcePath{display_path(**path)};
}

ReplyOutcome get_primary_source_op(OpContext& context, ops::GetPrimarySource&) {
  auto source = map_error(get_primary_source(context.session->project));
  if (!source) return std::unexpected(std::move(source.error()));
  return primary_source_reply(*source);
}

// Works from the stored record alone and needs no session. No source gives an empty reply. A
// record that does not parse is replaced by a default Value, so the probe fields stay empty while
// source_id and what the track kind tells are still filled in.
replies::PrimarySource primary_source_reply(const std::optional<PrimarySource>& source) {
  if (!source) return {};
  auto parsed = parse_value(source->probe_json);
  const Value record = parsed ? std::move(*parsed) : Value{};
  const std::optional<TrackKind> track = source->track_kind;
  replies::PrimarySource reply{
      .source_id = source->source_id,
      .duration_micros = signed_key(record, "duration_micros"),
      .has_audio = boolean_key(record, "has_audio"),
      .has_video = boolean_key(record, "has_video"),
      .width = unsigned_key<uint32_t>(record, "width"),
      .height = unsigned_key<uint32_t>(record, "height"),
      .color = color_key(record),
      .audio_rate = unsigned_key<uint32_t>(record, "audio_rate"),
      .audio_channels = unsigned_key<uint16_t>(record, "audio_channels"),
      .audio_bitrate = unsigned_key<uint32_t>(record, "audio_bitrate"),
  };
  // These test whether the probe gave an answer, not what it was: a stored false is kept. The
  // track kind only fills gaps, and the two lines differ. An Audio track proves audio and rules
  // out has_video, but a Video track says nothing about sound, so has_audio then stays empty.
  if (!reply.has_audio && track == TrackKind::Audio) reply.has_audio = true;
  if (!reply.has_video && track) reply.has_video = *track == TrackKind::Video;
  return reply;
}

// ---- Silences and takes -------------------------------------------------------

ReplyOutcome get_silences_op(OpContext& context, ops::GetSilences& op) {
  // The two parts of the request become one rational, 1 and 2 giving 1/2. Parts that don't form
  // one are refused here, before any silence is looked for.
  auto minimum = map_error(rational_from_parts(op.min_duration_num, op.min_duration_den));
  if (!minimum) return std::unexpected(std::move(minimum.error()));
  const EditModel& model = *context.model;
  return view_reply<replies::Silences>(silence_spans_from_regions(
      model.transcript, edit_timeline(model.edit_state), default_silence_filter(*minimum)));
}

ReplyOutcome detect_takes_op(OpContext& context, ops::DetectTakes& op) {
  // The request's limits are turned into detector options first; what can still fail after that is
  // the time arithmetic, which view_reply maps.
  const TakeDetectOptions options = take_detect_options(op.max_gap_secs, op.min_similarity_permille);
  const EditModel& model = *context.model;
  return view_reply<replies::Takes>(detect_takes(model.transcript, model.edit_state, options));
}

// A constant table, so neither session nor model is read. Within union_area's margins, 1080 - 64 -
// 144 = 872 by 1920 - 270 - 490 = 1160 pixels remain.
ReplyOutcome get_safe_areas_op(OpContext&, ops::GetSafeAreas&) { return kSafeAreas; }

// ---- The disclosure check -----------------------------------------------------

std::expected<DisclosureCheck, IpcError> prepare_disclosure_check(Dispatcher& dispatcher) {
  // Checked here because this step takes a bare dispatcher and can be called without a handler's
  // context.
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  auto stored = map_error(get_disclosure_phrases((*session)->project));
  if (!stored) return std::unexpected(std::move(stored.error()));
  // The view borrows the text held by stored, but the phrases are strings of their own, so they
  // can be moved into the result. A list that was never stored is passed on as an empty optional,
  // which keeps it apart from one that was.
  std::vector<std::string> phrases =
      split_phrase_list(*stored ? std::optional<std::string_view>(**stored) : std::nullopt);
  auto model = edit_model_of_session(dispatcher);
  if (!model) return std::unexpected(std::move(model.error()));
  // Phrases, transcript and edit state travel together, so the report can be computed without the
  // dispatcher.
  return DisclosureCheck{std::move(phrases), (*model)->transcript, (*model)->edit_state};
}

// The second step, a function of its arguments only. The caller settles within_secs, so no default
// is applied here.
ReplyOutcome disclosure_report_reply(const DisclosureCheck& check, uint32_t within_secs) {
  return view_reply<replies::Disclosure>(
      check_disclosure(check.transcript, check.edit_state, check.phrases, within_secs));
}

ReplyOutcome check_disclosure_op(OpContext& context, ops::CheckDisclosure& op) {
  auto check = prepare_disclosure_check(context.dispatcher);
  if (!check) return std::unexpected(std::move(check.error()));
  // The default stands in only when the request leaves within_secs out; an explicit 0 is passed on
  // as 0.
  return disclosure_report_reply(*check, op.within_secs.value_or(kDefaultDisclosureWithinSecs));
}

}  // namespace vc
