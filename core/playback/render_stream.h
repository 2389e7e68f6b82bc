// The programme of one source as a flat list of steps in sample frames: plain
// plays of the kept segments, and crossfades where the tail of one segment and
// the head of the next sound together. A walk decodes one step at a time from
// any start frame, so a long programme is never held whole.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/edit/kept_segments.h"
#include "core/edit/render_plan.h"
#include "core/media/audio_decode.h"
#include "core/media/audio_errors.h"
#include "core/media/audio_resample.h"
#include "core/media/audio_streams.h"
#include "core/media/media_error.h"
#include "core/media/media_index_error.h"
#include "core/media/scan_sink.h"

namespace vc {

// Frame numbers are the source's own, at the stream rate; the order of the
// steps gives the programme order.
struct StreamPlay {
  int64_t start_frame = 0;
  int64_t end_frame = 0;
  bool operator==(const StreamPlay&) const = default;
};

// The last `frames` of the outgoing segment from out_start, under the first
// `frames` of the incoming one from in_start.
struct StreamCrossfade {
  int64_t out_start = 0;
  int64_t in_start = 0;
  int64_t frames = 0;
  CrossfadeWindow window{};
  bool operator==(const StreamCrossfade&) const = default;
};

using StreamStep = std::variant<StreamPlay, StreamCrossfade>;

// The programme frames a step takes; never negative.
int64_t stream_step_frames(const StreamStep& step);

struct RenderStream {
  std::vector<StreamStep> steps;
  uint64_t total_frames = 0;  // the programme's length
  uint32_t sample_rate = 1;   // never 0
  uint16_t channels = 1;      // never 0
  bool operator==(const RenderStream&) const = default;
};

// ---- RenderStreamError ---------------------------------------------------------

struct RenderIndexError {
  MediaIndexError cause;
  bool operator==(const RenderIndexError&) const = default;
};
struct SegmentDecodeError {
  AudioRangeError cause;
  bool operator==(const SegmentDecodeError&) const = default;
};
// Only the whole-programme render decodes segments to compare their formats.
struct NonCanonicalSegment {
  uint64_t index = 0;
  DecodedAudioFormat format;
  DecodedAudioFormat canonical;  // the first segment's
  bool operator==(const NonCanonicalSegment&) const = default;
};
struct SegmentShorterThanSeams {
  uint64_t index = 0;
  int64_t length = 0;    // frames
  int64_t consumed = 0;  // frames its two seams take
  bool operator==(const SegmentShorterThanSeams&) const = default;
};

// "render plan has no play segments", "index error: <text>", "segment decode
// error: <text>", "segment 2 decoded to (44100, 1), expected canonical
// (48000, 1)", "segment 1 has 6 frames but its seams consume 8".
struct RenderStreamError {
  std::variant<NoPlaySegments, RenderIndexError, SegmentDecodeError, NonCanonicalSegment,
               SegmentShorterThanSeams>
      cause;
  bool operator==(const RenderStreamError&) const = default;
};
std::string render_stream_error_text(const RenderStreamError& error);

// Whether the source has no audio stream at all, which the front-end hears
// as a probe failure rather than an export failure.
bool render_stream_error_is_missing_audio(const RenderStreamError& error);

// ---- Opening and walking -------------------------------------------------------

// Opens the source only when the spec gives no sample rate, for its best audio
// stream's rate.
[[nodiscard]] std::expected<RenderStream, RenderStreamError> open_render_stream(
    const RenderPlan& plan, const std::filesystem::path& source, const AudioDecodeSpec& spec);

// Walks the programme from `skip_frames` on into the playback feed, which
// takes the play steps' chunks and the mixed crossfades, and answers false
// once playback has stopped; the walk then returns at once. The programme
// frames processed.
[[nodiscard]] std::expected<uint64_t, RenderStreamError> stream_playback_programme(
    const RenderStream& stream, const std::filesystem::path& source, const AudioDecodeSpec& spec,
    uint64_t skip_frames, const AudioChunkSink& feed_playback_chunk);

// Where the analysis walk sends the programme. Each member is optional.
struct AnalysisSinks {
  // Pushes a chunk through the loudness filter graph; on a failure it keeps
  // the failure in the caller's own slot and answers false, which stops.
  std::function<bool(std::span<const float>)> loudness;
  std::array<std::function<void(std::span<const float>)>, 3> level_collectors;
  ScanSink* scan = nullptr;  // answers false once cancelled
};

// One chunk of interleaved programme samples: pushes it through the loudness
// graph, feeds each collector in order and reports its frames at the stream
// rate to the scan. False stops the walk.
[[nodiscard]] bool feed_analysis_chunk(AnalysisSinks& sinks, std::span<const float> samples,
                                       const RenderStream& stream);

[[nodiscard]] std::expected<uint64_t, RenderStreamError> render_programme_audio_for_analysis(
    const RenderStream& stream, const std::filesystem::path& source, const AudioDecodeSpec& spec,
    uint64_t skip_frames, AnalysisSinks& sinks);

}  // namespace vc
