/*
 * Fills one edit state from loop counters alone, so repeated calls build equal contents and
 * timings stay comparable. Corrections, chapters, export ranges and labels go straight into the
 * state. Clips and connected clips are gathered in a shadow, which is moved in as the timeline
 * once its id counters are set.
 */
#include "bench/large_edit_state.h"

#include <optional>
#include <string>
#include <utility>

namespace vc {

EditState large_edit_state() {
  EditState state;
  for (int64_t word = 0; word < 20000; ++word) {
    state.corrections.emplace(word * 3, "corrected word " + std::to_string(word));
  }
  for (int64_t id = 1; id <= 200; ++id) {
    state.chapters.emplace(id, Chapter{id * 100, "Chapter " + std::to_string(id)});
    state.export_ranges.emplace(id, ExportRange{id * 100, id * 100 + 40, "Highlight"});
    state.labels.emplace(id,
                         Label{id * 100, id * 100 + 5, "Check",
                               id % 2 == 0 ? std::optional<std::string>("note") : std::nullopt});
  }
  Shadow shadow;
  for (int64_t i = 0; i < 5000; ++i) {
    // Each clip lasts 6/5 and leaves a gap of 1/5 before the next: clip 0 covers 0 to 6/5, clip 1
    // starts at 7/5.
    ClipRecord clip{i + 1, 0, {i * 7, 5}, {i * 7 + 6, 5}, true, i % 4 == 0, false, {}, {}};
    if (i % 3 == 0)
      clip.tail_transition =
          Transition{std::nullopt, TransitionSpec{TransitionKind::Crossfade, {1, 100}}};
    if (i % 10 == 0) clip.zoom = ClipZoom{10, {{1, 2}, {2, 5}}};
    shadow.timeline.clips.push_back(std::move(clip));
  }
  for (int64_t i = 0; i < 1000; ++i) {
    ConnectedContent content = ConnectedImage{i};
    if (i % 2 == 0) {
      content = ConnectedText{
          "Lower third " + std::to_string(i),
          TextStyle{
              CaptionPreset::Box, TextFont::SemiBold, {255, 255, 255, 255}, Rgba{0, 0, 0, 128}}};
    }
    // Each one hangs 1/5 after the start of the clip it names: i = 2 names clip id 11, which
    // starts at 70/5, and sits at 71/5.
    shadow.timeline.connected.push_back(ConnectedClip{
        i + 1, i * 5 + 1, {i * 35 + 1, 5}, {2, 1}, 1, {5000, 8000, 600}, std::move(content)});
  }
  // Both counters must stay one past the highest id used above, 5000 and 1000, or a later insert
  // could reuse an id.
  shadow.next_clip_id = 5001;
  shadow.next_connected_id = 1001;
  state.timeline = std::move(shadow);
  return state;
}

}  // namespace vc
