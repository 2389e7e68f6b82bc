// The steps of a video export that the software and the hardware paths share:
// the programme's segments, the temporary output file, the audio pre-render,
// the walk over the play segments and the finishing of the file.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/export/render_programme.h"
#include "core/export/software_sink.h"

namespace vc {

inline std::unexpected<ExportError> refused(auto cause) {
  return std::unexpected(ExportError{std::move(cause)});
}

inline bool is_set(const std::shared_ptr<const std::atomic<bool>>& flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

// The file the muxer writes: a sibling of the output with its extension last,
// so that the container follows the name. It is renamed over the output once
// complete and on disk; dropped unrenamed, it is removed.
class TemporaryOutput {
 public:
  static std::expected<TemporaryOutput, ExportError> create(const std::filesystem::path& target);
  TemporaryOutput(TemporaryOutput&& other) noexcept;
  TemporaryOutput& operator=(TemporaryOutput&&) = delete;
  ~TemporaryOutput();

  const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::expected<void, ExportError> commit();

 private:
  TemporaryOutput(std::filesystem::path target, std::filesystem::path path);
  std::filesystem::path target_;
  std::filesystem::path path_;
  bool created_ = false;
};

struct PrerenderedAudio {
  std::optional<PcmBuffer> audio;
  std::optional<LoudnessNormalization> loudness;
};

// Everything a path has once its audio is ready: the programme restricted to
// the span, its play segments and video duration, the temporary file and the
// treated audio, with the time the audio took.
struct StartedRender {
  RenderPlan plan;
  std::vector<PlaySegment> segments;
  Rational duration;  // the output end of the last play segment
  TemporaryOutput temporary;
  PrerenderedAudio audio;
  double audio_prerender_ms = 0;
  ExportClock::time_point encode_started;
};

// Segments (EmptySpan, SpanArithmetic), the cancel check, a fresh temporary
// file and the audio pre-render (stage "audioPrerender").
[[nodiscard]] std::expected<StartedRender, ExportError> start_render(ExportInputs& inputs);

// The inputs, the temporary file and the audio as a sink borrows them.
SinkLoan lend_to_sink(ExportInputs& inputs, StartedRender& started);

// Every play segment sought and decoded into the sink; the segments' output
// starts already hold the running shift of the crossfades before them.
[[nodiscard]] std::expected<void, MediaError> walk_play_segments(
    VideoDecoder& decoder, const std::vector<PlaySegment>& segments, const FrameSink& sink,
    uint64_t& damaged_packets);

// Stage "finalizing": the rest of the audio, the trailer, the file renamed
// into place and the result with its timings.
[[nodiscard]] std::expected<ExportResult, ExportError> finish_render(ExportInputs& inputs,
                                                                     StartedRender& started,
                                                                     ProgramMuxer muxer,
                                                                     uint64_t damaged_packets);

}  // namespace vc
