// The whole audio of a programme as one buffer, for the callers that need it
// in one piece: the audio export, the video export's audio track and the A/B
// audition. Every kept segment is decoded whole and the segments are joined,
// crossfading where the plan says so. Playback and analysis walk the render
// stream instead, which never holds the programme.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "core/edit/render_plan.h"
#include "core/media/audio_streams.h"
#include "core/media/pcm_buffer.h"
#include "core/playback/render_stream.h"

namespace vc {

// The rendered programme (its RenderedAudio) is a PcmBuffer: interleaved
// samples in the first segment's format, which every segment shares.
//
// Decodes on the caller's thread, holding at most two decoded segments
// besides the result. The seams are the render stream's, laid over the
// lengths the decodes give. Fails with "render plan has no play segments",
// the index case, the first segment decode failure, the first segment that
// decoded to another format, or a segment shorter than its seams; nothing is
// printed.
[[nodiscard]] std::expected<PcmBuffer, RenderStreamError> render_plan_audio(
    const RenderPlan& plan, const std::filesystem::path& source, const AudioDecodeSpec& spec);

inline constexpr uint32_t kExportSampleRate = 48000;
inline constexpr uint16_t kExportChannels = 2;

// The programme at 48 kHz stereo from the chosen audio stream (none: the
// best one). A source without any audio stream fails with the decode case
// that render_stream_error_is_missing_audio tells apart: the exports then
// go on without audio.
[[nodiscard]] std::expected<PcmBuffer, RenderStreamError> render_plan_audio_for_export(
    const RenderPlan& plan, const std::filesystem::path& source,
    std::optional<int64_t> audio_track);

}  // namespace vc
