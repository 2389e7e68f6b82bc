#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "bench/two_hour_edit.h"
#include "core/captions/caption_cues.h"
#include "core/export/fcpxml.h"

namespace vc {
namespace {

// The two-hour edit with every one of its 2,000 clips playing and sentences
// ending so that punctuation cues give 5,000 cues (the ninth word of every ten
// lies in a cut); its 200 chapters become markers.
EditModel timeline_export_model() {
  EditModel model;
  model.transcript = two_hour_transcript();
  constexpr std::array kSentenceEnds{2, 5, 7, 12, 15};  // of every 20 words
  for (SourceWord& word : model.transcript.words) {
    word.text = std::ranges::count(kSentenceEnds, word.seq % 20) ? "done." : "word";
  }
  model.edit_state = two_hour_edit_state(false);
  model.edit_state.corrections.clear();
  for (ClipRecord& clip : model.edit_state.timeline->timeline.clips) clip.struck = false;
  return model;
}

TimelineSource hd_source(const EditModel& model) {
  TimelineSource source;
  source.frame_rate = Rational{30000, 1001};
  source.start_timecode = Rational{3600, 1};
  source.path = "/media/two hour talk.mov";
  source.content_hash = "0123456789abcdef";
  source.width = 1920;
  source.height = 1080;
  source.duration = model.transcript.duration;
  return source;
}

// As the exportTimeline step runs it: the whole document built while the
// dispatcher's lock is held (its budget is about 50 ms).
void BM_FcpxmlDocument(benchmark::State& state) {
  const EditModel model = timeline_export_model();
  const std::vector sources{hd_source(model)};
  std::mutex dispatcher;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::lock_guard lock(dispatcher);
    auto text = write_fcpxml_document(model, sources, true, true);
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  const auto cues = build_caption_cues(model.transcript, model.edit_state,
                                       CaptionRange{Rational{}, std::nullopt}, true);
  state.counters["cues"] = static_cast<double>(cues ? cues->size() : 0);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FcpxmlDocument)->Unit(benchmark::kMillisecond);

// The writer's own part: the spine over the built plan, cues and chapters.
void BM_FcpxmlSpine(benchmark::State& state) {
  const EditModel model = timeline_export_model();
  const std::vector sources{hd_source(model)};
  const auto plan =
      build_render_plan(model.transcript.duration, &model.edit_state.timeline->timeline);
  const auto cues = build_caption_cues(model.transcript, model.edit_state,
                                       CaptionRange{Rational{}, std::nullopt}, true);
  std::vector<ChapterPoint> chapters;
  for (const auto& [id, chapter] : model.edit_state.chapters) {
    chapters.push_back({find_word(model.transcript.words, chapter.anchor)->start, chapter.title});
  }
  for (auto _ : state) {
    XmlWriter writer;
    writer.open("fcpxml");
    benchmark::DoNotOptimize(
        write_fcpxml_spine(writer, sources, *plan, *sources[0].frame_rate, *cues, chapters, {}));
    writer.close();
    benchmark::DoNotOptimize(std::move(writer).take());
  }
}
BENCHMARK(BM_FcpxmlSpine)->Unit(benchmark::kMillisecond);

// The part of the document's time that is the cue builder's.
void BM_FcpxmlCaptionCues(benchmark::State& state) {
  const EditModel model = timeline_export_model();
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_caption_cues(model.transcript, model.edit_state,
                                                CaptionRange{Rational{}, std::nullopt}, true));
  }
}
BENCHMARK(BM_FcpxmlCaptionCues)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vc
