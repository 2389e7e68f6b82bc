// Caption burn-in into 1080p NV12 frames: 300 frames, 33 ms apart, of a
// word-by-word script (a new lit word every 300 ms). Goal: under 4 ms a frame,
// an eighth of the frame period.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/captions/ass_renderer.h"
#include "core/captions/ass_script.h"

namespace vc {
namespace {

std::string word_by_word_script() {
  std::vector<TimedCaption> captions;
  for (int64_t cue = 0; cue < 10; ++cue) {
    TimedCaption caption{
        .text = "", .phrases = {}, .start_ms = cue * 900, .end_ms = cue * 900 + 900};
    std::vector<TimedWord> phrase;
    for (int64_t w = 0; w < 3; ++w) {
      phrase.push_back({"word" + std::to_string(cue * 3 + w), caption.start_ms + 300 * w,
                        caption.start_ms + 300 * w + 280});
    }
    caption.phrases.push_back(phrase);
    captions.push_back(caption);
  }
  const CaptionStyle style{.preset = CaptionPreset::WordByWord};
  return write_burn_in_ass_script(
      scale_caption_metrics(1920, 1080, CaptionPlacement::Bottom, style), captions);
}

void BM_BurnCaptionsIntoNv12(benchmark::State& state) {
  auto renderer = open_ass_renderer(1920, 1080, word_by_word_script());
  if (!renderer) {
    state.SkipWithError(renderer.error().c_str());
    return;
  }
  std::vector<uint8_t> frame(1920 * 1080 * 3 / 2, 128);
  for (auto _ : state) {
    for (int64_t i = 0; i < 300; ++i) burn_captions_into_nv12(*renderer, frame, i * 33);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_BurnCaptionsIntoNv12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
