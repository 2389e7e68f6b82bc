// The older description of an edit, as cut sets of source time, and its
// conversion into a timeline when a project made by an earlier version is
// opened. Only read, never made.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/edit/timeline.h"
#include "core/edit/timeline_error.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

// The transitions an older snapshot set at one seam.
struct SeamTransition {
  TimeRange anchor{};  // source time around the seam
  std::optional<TransitionSpec> video;
  std::optional<TransitionSpec> audio;
  bool operator==(const SeamTransition&) const = default;
};

// The order of a cut set: by value for positive denominators, so 1/2 and 2/4
// are one cut. A stored cut with a zero or negative denominator has no value to
// compare; such cuts sort after the others by their parts, each kept, so that
// the conversion sees and refuses them.
struct CutOrder {
  bool operator()(const Rational& a, const Rational& b) const {
    const bool a_has_value = a.den > 0;
    const bool b_has_value = b.den > 0;
    if (a_has_value != b_has_value) return a_has_value;
    if (a_has_value) return a < b;
    return std::tie(a.num, a.den) < std::tie(b.num, b.den);
  }
};

using CutSet = std::set<Rational, CutOrder>;

struct LegacyCutSets {
  IntervalSet struck;
  IntervalSet removed;
  CutSet cuts;  // each becomes a through edit
  std::vector<SeamTransition> transitions;
  bool operator==(const LegacyCutSets&) const = default;

  bool empty() const {
    return struck.spans.empty() && removed.spans.empty() && cuts.empty() && transitions.empty();
  }
};

struct LegacyConversion {
  Timeline timeline;                    // no connected clips
  std::size_t transitions_dropped = 0;  // legacy transitions that found no seam
  std::size_t times_floored = 0;        // distinct off-grid times brought onto the grid
  bool operator==(const LegacyConversion&) const = default;
};

// A stored time that is no time, an overflow, or a clip or timeline rule that
// the built timeline breaks.
using LegacyConversionError = std::variant<RationalError, TimelineError>;

// The text of the error held.
std::string legacy_conversion_error_text(const LegacyConversionError& error);

// The struck and removed spans as one set, widened over the silence around
// them: neighbouring spans with no word between them join, and the first and
// last spans reach the start and end of the source when no word lies beyond
// them. A span whose ends are no times is left out.
IntervalSet align_legacy_spans_to_words(const LegacyCutSets& legacy,
                                        const SourceTranscript& transcript);

// One clip per kept segment and per struck span, floored onto the grid and
// numbered from 1 in source order; the cuts become through edits and each
// legacy transition goes to the seam it overlaps most. Every stored time is
// checked before it is used.
[[nodiscard]] std::expected<LegacyConversion, LegacyConversionError> timeline_from_legacy_cut_sets(
    const SourceTranscript& transcript, const LegacyCutSets& legacy);

}  // namespace vc
