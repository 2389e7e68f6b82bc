/*
 * Rebuilds an edit from up to two stored texts, trying one form after another and filling a single
 * RestoredEdit on the way. Failures go two ways: trouble in the edit state snapshot becomes a
 * CorruptSnapshot and ends the choice, while trouble in the separate timeline becomes a warning
 * and the choice goes on. Stored timelines from either text pass through the same check_shadow.
 */
#include "core/project/restore_form.h"

#include <fmt/format.h>

#include <utility>

#include "core/edit/legacy_cut_sets.h"
#include "core/edit/replay.h"
#include "core/project/timeline_document.h"

namespace vc {
namespace {

std::unexpected<CorruptSnapshot> corrupt(std::string_view what, std::string_view text) {
  return std::unexpected(CorruptSnapshot{fmt::format("{}: {}", what, text)});
}

// The edit model's check, then the stored times it does not look at.
[[nodiscard]] std::expected<void, std::string> check_shadow(const Shadow& shadow,
                                                            const SourceTranscript& transcript) {
  // This error is already text and is returned as it is; the one from the clip times has to be
  // formatted first.
  if (auto valid = check_stored_shadow(shadow, transcript.duration); !valid) return valid;
  if (auto times = check_stored_clip_times(shadow.timeline); !times) {
    return std::unexpected(format_timeline_error(times.error()));
  }
  return {};
}

// The timeline that earlier versions kept apart, when it reads and passes the
// check; otherwise the warning that says why it is passed over.
[[nodiscard]] std::expected<Shadow, std::string> separate_timeline(
    std::string_view text, const SourceTranscript& transcript) {
  const auto passed_over = [](std::string_view why) {
    return std::unexpected(timeline_warning("edit_timeline_snapshot passed over", why));
  };
  auto shadow = shadow_from_json_text(text);
  if (!shadow) return passed_over(shadow.error().text());
  if (auto valid = check_shadow(*shadow, transcript); !valid) return passed_over(valid.error());
  return std::move(*shadow);
}

}  // namespace

std::expected<RestoredEdit, CorruptSnapshot> choose_restore_form(
    const StoredEditTexts& texts, const SourceTranscript& transcript) {
  RestoredEdit out;
  if (texts.edit_state_snapshot) {
    auto state = edit_state_from_json_text(*texts.edit_state_snapshot);
    if (!state) return corrupt("edit_state_snapshot", state.error().text());
    out.state = std::move(*state);
    // Without a timeline the state just read stays in out, so its corrections are kept whichever
    // later form supplies the timeline.
    if (out.state.timeline) {
      if (auto valid = check_shadow(*out.state.timeline, transcript); !valid) {
        return corrupt("edit_state_snapshot timeline", valid.error());
      }
      out.form = RestoredForm::Current;
      return out;
    }
  }
  if (texts.edit_timeline_snapshot) {
    auto shadow = separate_timeline(*texts.edit_timeline_snapshot, transcript);
    if (shadow) {
      out.state.timeline = std::move(*shadow);
      out.form = RestoredForm::SeparateTimeline;
      return out;
    }
    // The warning travels with whatever form is found below, but is dropped with out when a later
    // step refuses.
    out.warnings.push_back(std::move(shadow.error()));
  }
  // The form is still Empty here, even when a separate timeline was stored and passed over.
  if (!texts.edit_state_snapshot) return out;

  auto cut_sets = legacy_cut_sets_from_json_text(*texts.edit_state_snapshot);
  if (!cut_sets) return corrupt("edit_state_snapshot cut sets", cut_sets.error().text());
  if (cut_sets->empty()) {
    out.form = RestoredForm::EmptyCutSets;
    return out;
  }
  auto converted = timeline_from_legacy_cut_sets(transcript, *cut_sets);
  if (!converted) {
    return corrupt("edit_state_snapshot cut sets", legacy_conversion_error_text(converted.error()));
  }
  out.state.timeline = shadow_from_timeline(std::move(converted->timeline));
  // Only the timeline member was moved from above, so the count beside it can still be read.
  out.transitions_dropped = converted->transitions_dropped;
  out.form = RestoredForm::CutSets;
  return out;
}

}  // namespace vc
