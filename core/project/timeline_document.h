// The stored form of the timeline: clip records, transitions, the timeline
// with its connected clips, the Shadow with its id counters, and the timeline
// record of one undo-log entry. Including this header gives each its
// JsonCodec, read from JSON text and from buffered content.
//
// What is left out, never written as null: a clip's absent tail transition
// and zoom, a transition's absent facets, a timeline's empty "connected", a
// timeline record's empty "clip_ids" and absent "birth_transition". Every
// member that may be missing has a default, which an array form that ends
// before it also takes.
//
// Older clip records marked a struck clip with "enabled": false and had no
// "struck": a record whose "struck" is missing or null is read as enabled and
// struck when "enabled" was false.
//
// Nothing here checks an invariant; the edit model validates a stored timeline
// before it is used (check_stored_shadow).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/edit/edit_model.h"
#include "core/edit/record_json.h"
#include "core/edit/timeline.h"
#include "core/edit/timeline_error.h"
#include "core/json/record.h"

namespace vc {

// An optional member that is left out when absent and is absent when the
// object lacks it or the array form ends before it.
template <class Owner, class T>
constexpr auto left_out_field(std::string_view name, std::optional<T> Owner::*member) {
  using M = std::optional<T>;
  return Field<Owner, M, JsonCodec<M>>{name, member, Absent::Omit, std::optional<M>(std::in_place)};
}

template <class = void>
constexpr auto json_record(RecordTag<Transition>) {
  return record<Transition>("Transition", left_out_field("video", &Transition::video),
                            left_out_field("audio", &Transition::audio));
}

// Read with the older-record rule; "enabled" defaults to true.
template <>
struct JsonCodec<ClipRecord> {
  [[nodiscard]] static std::expected<ClipRecord, JsonError> read(TextReader& reader);
  [[nodiscard]] static std::expected<ClipRecord, JsonError> read(const Content& node);
  [[nodiscard]] static std::expected<ClipRecord, JsonError> read(const Value& node);
  static void write(JsonWriter& writer, const ClipRecord& clip);
};

namespace timeline_document_detail {

inline const auto& timeline_desc() {
  static const auto desc =
      record<Timeline>("Timeline", field("clips", &Timeline::clips),
                       defaulted_field("connected", &Timeline::connected, {}, Absent::Omit));
  return desc;
}

inline const auto& timeline_record_desc() {
  static const auto desc = record<TimelineRecord>(
      "TimelineRecord", defaulted_field("clip_ids", &TimelineRecord::clip_ids, {}, Absent::Omit),
      left_out_field("birth_transition", &TimelineRecord::birth_transition));
  return desc;
}

}  // namespace timeline_document_detail

// "connected" is left out when empty and defaults to empty.
template <>
struct JsonCodec<Timeline> : RecordCodec<Timeline, &timeline_document_detail::timeline_desc> {};

template <class = void>
constexpr auto json_record(RecordTag<Shadow>) {
  return record<Shadow>("Shadow", field("timeline", &Shadow::timeline),
                        field("next_clip_id", &Shadow::next_clip_id),
                        defaulted_field("next_connected_id", &Shadow::next_connected_id, 1));
}

// "clip_ids" is left out when empty; {} is the record with neither member.
template <>
struct JsonCodec<TimelineRecord>
    : RecordCodec<TimelineRecord, &timeline_document_detail::timeline_record_desc> {};

// The text kept in the undo log's "timeline_json" column.
std::string serialize_undo_timeline_record(const TimelineRecord& record);

// One whole text each: the nesting limit holds and only whitespace may follow.
[[nodiscard]] std::expected<TimelineRecord, JsonError> timeline_record_from_json_text(
    std::string_view text);
[[nodiscard]] std::expected<Shadow, JsonError> shadow_from_json_text(std::string_view text);

// The stored times that validate_timeline does not look at, a clip's
// transition durations and zoom anchor, must still be times before they reach
// arithmetic: the first clip holding one with a zero or negative denominator
// or a negative numerator is refused as NotReduced.
[[nodiscard]] std::expected<void, TimelineError> check_stored_clip_times(const Timeline& timeline);

// A stored "timeline_json" counts as absent when it does not read, or when its
// birth transition holds a duration that is no time; the line names the
// failure so that the store can log it rather than drop it unseen.
struct StoredTimelineRecord {
  std::optional<TimelineRecord> record;
  std::optional<std::string> warning;  // "[timeline] ..." when the text was refused
};
StoredTimelineRecord stored_timeline_record(std::string_view text, int64_t entry);

// "[timeline] <what>: <why>" as one log line: a control byte in the failure
// text (an unknown name is quoted as received) becomes a space.
std::string timeline_warning(std::string_view what, std::string_view why);

// "clip ClipId(7) has no duration", ...
std::string format_timeline_error(const TimelineError& error);

}  // namespace vc
