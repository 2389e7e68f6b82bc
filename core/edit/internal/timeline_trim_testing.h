// Tables of edge commands for the tests of trims, transitions and zoom: each row
// names the clips, one command and what it must give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/internal/timeline_apply_testing.h"

namespace vc::testing {

struct Scenario {
  std::string name;
  std::vector<ClipRecord> clips;
  Command command;
  std::vector<ClipRecord> expected;
  std::size_t steps = 1;  // restore steps taken
};

// Each scenario also checks the invariants and that undo gives the clips back exactly.
inline void run_scenarios(const SourceTranscript& source, const std::vector<Scenario>& scenarios) {
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    auto applied = apply(source, shadow_of(s.clips), s.command);
    ASSERT_TRUE(applied.has_value()) << edit_error_text(applied.error());
    EXPECT_EQ(applied->shadow.timeline.clips, s.expected);
    const auto valid = validate_timeline(applied->shadow.timeline);
    EXPECT_TRUE(valid.has_value()) << timeline_error_text(valid.error());
    EXPECT_EQ(applied->steps.size(), s.steps);
    EXPECT_EQ(undone(applied->shadow.timeline.clips, applied->steps), s.clips);
  }
}

struct Refusal {
  std::string name;
  std::vector<ClipRecord> clips;
  Command command;
  EditError expected;
};

inline void run_refusals(const SourceTranscript& source, const std::vector<Refusal>& refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto applied = apply(source, shadow_of(r.clips), r.command);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error(), r.expected) << edit_error_text(applied.error());
  }
}

}  // namespace vc::testing
