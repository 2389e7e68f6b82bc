// The JSON forms of what the edit shows the front-end: the clip, connected-clip
// and transition views of the timeline, the annotation views, the word views
// and timings, markers, speakers, kept summaries and the telemetry counters,
// with the choices they carry (WordStatus, CutKind, and NonSpeechKind, which
// the wire calls RegionKind). Written only; replies are never read back.
//
// Keys are the wire's own: the timeline records camelCase, the transcript and
// annotation records snake_case, WordView both. Optional members are null,
// except "cutKind", which a word without a cut leaves out.
#pragma once

#include "core/edit/annotation_view.h"
#include "core/edit/clip_view.h"
#include "core/edit/command_json.h"
#include "core/edit/edit_model.h"
#include "core/edit/kept_segments.h"
#include "core/edit/record_json.h"
#include "core/edit/transcript.h"
#include "core/edit/word_range.h"
#include "core/edit/word_view.h"
#include "core/json/choice.h"
#include "core/json/record.h"
#include "core/json/values.h"

namespace vc {

// The strings have no enumerators beside them, so their order alone ties them to the values of
// WordStatus. Reordering either side would send the wrong status without a compile error.
constexpr auto json_choice(ChoiceTag<WordStatus>) {
  return choice<WordStatus>("kept", "partiallyCut", "cut");
}

constexpr auto json_choice(ChoiceTag<CutKind>) {
  return choice<CutKind>("struck", "removed", "mixed");
}

// Same order as the enumerators NoSpeech, Silence, Music in transcript.h. A new kind needs its
// string at the matching position here.
constexpr auto json_choice(ChoiceTag<NonSpeechKind>) {
  return choice<NonSpeechKind>("noSpeech", "silence", "music");
}

// ---- Timeline -----------------------------------------------------------------

template <class = void>
constexpr auto json_record(RecordTag<TransitionSpecView>) {
  // The length goes out twice, as duration and as ticks, and both are read from the view as
  // stored. Nothing here converts one into the other, so the code that fills the view has to keep
  // them in agreement.
  return record<TransitionSpecView>("TransitionSpecView", field("kind", &TransitionSpecView::kind),
                                    field("duration", &TransitionSpecView::duration),
                                    field("durationTicks", &TransitionSpecView::duration_ticks));
}

// Audio first, although the stored transition lists video first.
template <class = void>
constexpr auto json_record(RecordTag<TailTransitionView>) {
  // The order of the fields here is the order of the keys in the output, so swapping these two
  // lines changes the written text.
  return record<TailTransitionView>("TailTransitionView",
                                    field("audio", &TailTransitionView::audio),
                                    field("video", &TailTransitionView::video));
}

// The unused template parameter delays the body: the auto return type is worked out when a caller
// first needs this record, not when the header is read. The json_choice functions above are plain
// functions and are deduced at once.
template <class = void>
constexpr auto json_record(RecordTag<ClipView>) {
  // The key strings are the contract with the front-end and the member names are not. Renaming
  // source_in leaves the output alone, while changing "sourceIn" breaks its reader.
  return record<ClipView>(
      "ClipView", field("id", &ClipView::id), field("sourceIn", &ClipView::source_in),
      field("sourceOut", &ClipView::source_out), field("sourceInTicks", &ClipView::source_in_ticks),
      field("sourceOutTicks", &ClipView::source_out_ticks), field("struck", &ClipView::struck),
      field("throughEdit", &ClipView::through_edit),
      field("tailTransition", &ClipView::tail_transition), field("zoom", &ClipView::zoom));
}

template <class = void>
constexpr auto json_record(RecordTag<ConnectedClipView>) {
  // Position and duration each come in a plain and a ticks form, but start and end exist in ticks
  // only. A reader that wants those two in another unit has to convert them itself.
  return record<ConnectedClipView>(
      "ConnectedClipView", field("id", &ConnectedClipView::id),
      field("clip", &ConnectedClipView::clip), field("at", &ConnectedClipView::at),
      field("atTicks", &ConnectedClipView::at_ticks),
      field("duration", &ConnectedClipView::duration),
      field("durationTicks", &ConnectedClipView::duration_ticks),
      field("lane", &ConnectedClipView::lane), field("frame", &ConnectedClipView::frame),
      field("content", &ConnectedClipView::content), field("active", &ConnectedClipView::active),
      field("startTicks", &ConnectedClipView::start_ticks),
      field("endTicks", &ConnectedClipView::end_ticks));
}

template <class = void>
constexpr auto json_record(RecordTag<TimelineSnapshot>) {
  // The ids and the clips are two separate members, written as they stand; a mismatch between them
  // would reach the front-end unnoticed.
  return record<TimelineSnapshot>(
      "TimelineSnapshot", field("recorded", &TimelineSnapshot::recorded),
      field("clipIds", &TimelineSnapshot::clip_ids), field("clips", &TimelineSnapshot::clips));
}

template <class = void>
constexpr auto json_record(RecordTag<TransitionView>) {
  // The Ms suffix in the keys is the one place where the output names its unit, so a member that
  // changed unit would need a new key as well.
  return record<TransitionView>("TransitionView",
                                field("anchorStartMs", &TransitionView::anchor_start_ms),
                                field("anchorEndMs", &TransitionView::anchor_end_ms),
                                field("audioMs", &TransitionView::audio_ms));
}

// ---- Annotations --------------------------------------------------------------

template <class = void>
constexpr auto json_record(RecordTag<ChapterView>) {
  // One Rational member becomes two keys, which keeps the time exact where a decimal could round
  // it. An output time of 3/2 is written as output_num 3 and output_den 2.
  return record<ChapterView>(
      "ChapterView", field("id", &ChapterView::id), field("word_id", &ChapterView::word_id),
      field("title", &ChapterView::title),
      rational_parts_field(&ChapterView::output_time, "output_num", "output_den"),
      field("orphaned", &ChapterView::orphaned));
}

template <class = void>
constexpr auto json_record(RecordTag<ExportRangeView>) {
  // Start and end are split separately, giving four keys for two members: a range from 3/2 to 7/2
  // is written as 3, 2, 7, 2. The prefixes must differ, or the two pairs would collide in one
  // object.
  return record<ExportRangeView>(
      "ExportRangeView", field("id", &ExportRangeView::id),
      field("start_word_id", &ExportRangeView::start_word_id),
      field("end_word_id", &ExportRangeView::end_word_id), field("title", &ExportRangeView::title),
      rational_parts_field(&ExportRangeView::output_start, "output_start_num", "output_start_den"),
      rational_parts_field(&ExportRangeView::output_end, "output_end_num", "output_end_den"),
      field("orphaned", &ExportRangeView::orphaned));
}

// An ExportRangeView with "note" after "title".
template <class = void>
constexpr auto json_record(RecordTag<LabelView>) {
  // The keys shared with ExportRangeView are spelled out again here, not inherited, so a change to
  // the range's wire shape has to be made in both records.
  return record<LabelView>(
      "LabelView", field("id", &LabelView::id), field("start_word_id", &LabelView::start_word_id),
      field("end_word_id", &LabelView::end_word_id), field("title", &LabelView::title),
      field("note", &LabelView::note),
      rational_parts_field(&LabelView::output_start, "output_start_num", "output_start_den"),
      rational_parts_field(&LabelView::output_end, "output_end_num", "output_end_den"),
      field("orphaned", &LabelView::orphaned));
}

// ---- Transcript ---------------------------------------------------------------

template <class = void>
constexpr auto json_record(RecordTag<WordView>) {
  // Absent::Omit is set on cutKind alone. A reader must therefore test whether that key is there,
  // and moving the flag to another field would change what the front-end sees for it.
  return record<WordView>("WordView", field("id", &WordView::id), field("seq", &WordView::seq),
                          field("text", &WordView::text), field("status", &WordView::status),
                          field("speakerId", &WordView::speaker_id),
                          field("filler", &WordView::filler),
                          field("cutKind", &WordView::cut_kind, Absent::Omit));
}

template <class = void>
constexpr auto json_record(RecordTag<WordTiming>) {
  // Repeats id, seq and status from WordView but carries no text, so a reader that needs the text
  // has to match the two records by id.
  return record<WordTiming>("WordTiming", field("id", &WordTiming::id),
                            field("seq", &WordTiming::seq), field("status", &WordTiming::status),
                            field("source", &WordTiming::source),
                            field("output", &WordTiming::output));
}

template <class = void>
constexpr auto json_record(RecordTag<TranscriptMarker>) {
  // The key after_word keeps the snake_case of the transcript records, unlike the camelCase
  // speakerId and cutKind in WordView above.
  return record<TranscriptMarker>("TranscriptMarker", field("at", &TranscriptMarker::at),
                                  field("region", &TranscriptMarker::region),
                                  field("after_word", &TranscriptMarker::after_word));
}

template <class = void>
constexpr auto json_record(RecordTag<Speaker>) {
  // This is the stored Speaker from transcript.h and not a view made for the wire. A member added
  // there stays out of the output until it is listed here.
  return record<Speaker>("Speaker", field("id", &Speaker::id), field("label", &Speaker::label));
}

template <class = void>
constexpr auto json_record(RecordTag<KeptSummary>) {
  // The total is sent as stored and is not summed from the segments at this point, so whoever
  // builds the summary must make the two agree.
  return record<KeptSummary>("KeptSummary", field("total", &KeptSummary::total),
                             field("segments", &KeptSummary::segments));
}

template <class = void>
constexpr auto json_record(RecordTag<Telemetry>) {
  // The counters are written whatever enabled holds, since no field here depends on another. A
  // reader has to look at enabled itself before using the numbers.
  return record<Telemetry>(
      "Telemetry", field("enabled", &Telemetry::enabled), field("textCuts", &Telemetry::text_cuts),
      field("timelineCuts", &Telemetry::timeline_cuts), field("apiCuts", &Telemetry::api_cuts),
      field("corrections", &Telemetry::corrections));
}

}  // namespace vc
