/*
 * Turns clip records, timeline records and the Shadow into JSON text and back, and refuses stored
 * times unfit for arithmetic. A clip passes through StoredClip in both directions: the field list
 * belongs to that struct, whose optional "struck" keeps a missing flag apart from a stored false
 * until from_stored settles it. Reading checks form only. A clip's durations and zoom anchor are
 * therefore left to check_stored_clip_times, while stored_timeline_record tests the birth
 * transition itself.
 */
#include "core/project/timeline_document.h"

#include <fmt/format.h>

#include <utility>

#include "core/edit/edit_error.h"
#include "core/json/codec.h"

namespace vc {
namespace {

// A clip record as stored: "struck" is missing or null in older records.
struct StoredClip {
  ClipId id = 0;
  SourceId source = 0;
  Rational source_in{};
  Rational source_out{};
  bool enabled = true;
  std::optional<bool> struck;
  bool through_edit = false;
  std::optional<Transition> tail_transition;
  std::optional<ClipZoom> zoom;
};

// The order of the fields is also the order of the array form, so moving one changes the meaning
// of stored arrays. Error messages quote the name given here, "ClipRecord", not the C++ type.
template <class = void>
constexpr auto json_record(RecordTag<StoredClip>) {
  return record<StoredClip>(
      "ClipRecord", field("id", &StoredClip::id), field("source", &StoredClip::source),
      field("source_in", &StoredClip::source_in), field("source_out", &StoredClip::source_out),
      defaulted_field("enabled", &StoredClip::enabled, true),
      left_out_field("struck", &StoredClip::struck),
      field("through_edit", &StoredClip::through_edit),
      left_out_field("tail_transition", &StoredClip::tail_transition),
      left_out_field("zoom", &StoredClip::zoom));
}

// Without "struck", "enabled": false meant struck.
ClipRecord from_stored(StoredClip stored) {
  ClipRecord clip{stored.id,           stored.source,
                  stored.source_in,    stored.source_out,
                  stored.enabled,      stored.struck.value_or(false),
                  stored.through_edit, std::move(stored.tail_transition),
                  stored.zoom};
  // The test is on the stored optional, since value_or has already turned a missing flag into
  // false. With "enabled": false and no "struck", the clip comes out enabled and struck.
  if (!stored.struck) {
    clip.struck = !stored.enabled;
    clip.enabled = true;
  }
  return clip;
}

// The first duration of the transition whose parts no rational may have.
std::optional<Rational> bad_duration(const Transition& transition) {
  // Video is looked at before audio, and an absent facet is passed over. The list holds copies, so
  // the duration is returned by value.
  for (const auto& spec : {transition.video, transition.audio}) {
    if (spec && !has_valid_signs(spec->duration)) return spec->duration;
  }
  return std::nullopt;
}

template <class Source>
[[nodiscard]] std::expected<ClipRecord, JsonError> read_clip(Source& source) {
  auto stored = JsonCodec<StoredClip>::read(source);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return from_stored(std::move(*stored));
}

}  // namespace

std::expected<ClipRecord, JsonError> JsonCodec<ClipRecord>::read(TextReader& reader) {
  return read_clip(reader);
}
std::expected<ClipRecord, JsonError> JsonCodec<ClipRecord>::read(const Content& node) {
  return read_clip(node);
}
std::expected<ClipRecord, JsonError> JsonCodec<ClipRecord>::read(const Value& node) {
  return read_clip(node);
}
void JsonCodec<ClipRecord>::write(JsonWriter& writer, const ClipRecord& clip) {
  writer.begin_object();
  // "struck" is set here even when it is false, so an older record that is read and written again
  // carries the flag outright, and the older-record rule does not apply to it a second time.
  write_record_fields(
      writer, record_desc<StoredClip>(),
      StoredClip{clip.id, clip.source, clip.source_in, clip.source_out, clip.enabled, clip.struck,
                 clip.through_edit, clip.tail_transition, clip.zoom});
  writer.end_object();
}

std::string serialize_undo_timeline_record(const TimelineRecord& record) {
  return to_json_text(record);
}

std::expected<TimelineRecord, JsonError> timeline_record_from_json_text(std::string_view text) {
  return read_json_text<TimelineRecord>(text);
}

std::expected<Shadow, JsonError> shadow_from_json_text(std::string_view text) {
  return read_json_text<Shadow>(text);
}

std::expected<void, TimelineError> check_stored_clip_times(const Timeline& timeline) {
  for (const ClipRecord& clip : timeline.clips) {
    const bool bad_tail = clip.tail_transition && bad_duration(*clip.tail_transition);
    const bool bad_zoom = clip.zoom && !(has_valid_signs(clip.zoom->anchor.x) &&
                                         has_valid_signs(clip.zoom->anchor.y));
    if (bad_tail || bad_zoom) {
      return std::unexpected(TimelineError{TimelineErrorKind::NotReduced, clip.id.value});
    }
  }
  return {};
}

StoredTimelineRecord stored_timeline_record(std::string_view text, int64_t entry) {
  const auto passed_over = [&](std::string_view why) {
    return StoredTimelineRecord{
        std::nullopt,
        timeline_warning(fmt::format("undo entry {}: timeline_json passed over", entry), why)};
  };
  auto record = timeline_record_from_json_text(text);
  if (!record) return passed_over(record.error().text());
  // One bad duration costs the whole record, its clip_ids included, because the caller gets either
  // a record or a warning.
  if (record->birth_transition) {
    if (auto bad = bad_duration(*record->birth_transition)) {
      return passed_over(
          fmt::format("birth_transition holds the duration {}", rational_debug_text(*bad)));
    }
  }
  return {std::move(*record), std::nullopt};
}

std::string timeline_warning(std::string_view what, std::string_view why) {
  std::string line = fmt::format("[timeline] {}: {}", what, why);
  // This runs on the finished line, so both arguments are covered. Without the cast, bytes of 0x80
  // and above would be negative where char is signed, and UTF-8 text would turn into spaces.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

std::string format_timeline_error(const TimelineError& error) {
  return timeline_error_text(error);
}

}  // namespace vc
