// Random edit states for round-trip tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edit/edit_state.h"
#include "core/project/timeline_document_testing.h"

namespace vc::edit_state_document_testing {

// Fills an EditState with random corrections, chapters, export ranges, labels and, on request, a
// timeline, in the amounts the caller sets. The counts are upper bounds, since an entry whose
// random key comes up again replaces the earlier one.
struct EditStateSize {
  size_t corrections = 0;
  size_t annotations = 0;  // chapters, export ranges and labels each
  size_t clips = 0;
  size_t connected = 0;
  // When false, clips and connected have no effect.
  bool timeline = true;
};

inline EditState random_edit_state(timeline_document_testing::RandomDocuments& random,
                                   const EditStateSize& size) {
  EditState state;
  for (size_t i = 0; i < size.corrections; ++i) {
    state.corrections.insert_or_assign(random.integer<int64_t>(), random.text());
  }
  for (size_t i = 0; i < size.annotations; ++i) {
    state.chapters.insert_or_assign(random.integer<int64_t>(),
                                    Chapter{random.integer<int64_t>(), random.text()});
    state.export_ranges.insert_or_assign(
        random.integer<int64_t>(),
        ExportRange{random.integer<int64_t>(), random.integer<int64_t>(), random.text()});
    Label label{random.integer<int64_t>(), random.integer<int64_t>(), random.text(), {}};
    // The coin leaves some labels without a note, so that both forms can occur in one state.
    if (random.coin()) label.note = random.text();
    state.labels.insert_or_assign(random.integer<int64_t>(), std::move(label));
  }
  if (size.timeline) state.timeline = random.shadow(size.clips, size.connected);
  return state;
}

}  // namespace vc::edit_state_document_testing
