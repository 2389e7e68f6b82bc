// The operations that read one source's audio directly, without the edit:
// waveform and stream peaks, the audio streams, the voice track and its
// suggestion, and audience reactions. The shell's router runs their steps
// apart; the rows run them back to back with inert sinks.
//
//   prepare (mutex)                     job (no mutex, never the session)   commit (mutex)
//   resolve_source_audio / _media       the scans below                     commit_voice_track
//   prepare_source_scan (+ duration)
//
// The waveform scan (without a window) and the reaction scan are the
// cancellable ones: their sinks carry the scan's cancel flag and progress.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/analysis/waveform.h"
#include "core/edit/ids.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/media/audio_excerpt.h"
#include "core/media/scan_sink.h"

namespace vc {

class Dispatcher;

// ---- Prepare ----------------------------------------------------------------------

struct SourceAudio {
  std::filesystem::path media_path;
  std::optional<int64_t> voice_track;  // the stored choice; none: the default stream
};

struct SourceScan {
  std::filesystem::path media_path;
  std::optional<int64_t> voice_track;
  int64_t duration_micros = 0;  // from the stored probe; 0 when it has none
};

// The media file (it must be there) and the stored voice track.
[[nodiscard]] std::expected<SourceAudio, IpcError> resolve_source_audio(Dispatcher& dispatcher,
                                                                        SourceId source_id);
// The same with the probed duration.
[[nodiscard]] std::expected<SourceScan, IpcError> prepare_source_scan(Dispatcher& dispatcher,
                                                                      SourceId source_id);

// ---- Sinks of the router's scans ----------------------------------------------------

// Twice the duration (saturating): the waveform scan decodes the source twice.
[[nodiscard]] ScanSink waveform_scan_sink(int64_t duration_micros, CancelFlag cancel,
                                          std::function<void(float)> progress);
[[nodiscard]] ScanSink reaction_scan_sink(int64_t duration_micros, CancelFlag cancel,
                                          std::function<void(float)> progress);

// ---- Jobs -------------------------------------------------------------------------

// The whole stream's peaks; a raised cancel flag gives cancelled "waveform
// scan was cancelled before it finished".
[[nodiscard]] std::expected<replies::WaveformPeaks, IpcError> get_waveform_peaks_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track, uint32_t buckets,
    int64_t duration_micros, ScanSink& sink, const PartialPeaksCallback& partial);

// The router's window: both bounds given and neither negative; otherwise the
// whole source is scanned.
[[nodiscard]] std::optional<MicrosWindow> router_waveform_window(
    std::optional<int64_t> start_micros, std::optional<int64_t> end_micros);

// The peaks of [start, end); a negative bound is arithmetic "numerator must be
// non-negative, got -5", an empty window invalid_command.
[[nodiscard]] std::expected<replies::WaveformPeaks, IpcError> get_waveform_window_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track, uint32_t buckets,
    const MicrosWindow& window);

// Seconds of a stream's start to draw: 1 for 0, else at most 60.
[[nodiscard]] double clamp_prefix_secs(uint32_t prefix_secs);

// The peaks of the first clamp_prefix_secs(prefix_secs) seconds of the stream.
[[nodiscard]] std::expected<replies::WaveformPeaks, IpcError> get_audio_stream_peaks_job(
    const std::filesystem::path& media_path, uint32_t stream_index, uint32_t prefix_secs,
    uint32_t buckets);

// A raised cancel flag gives cancelled "reaction scan was cancelled before it
// finished".
[[nodiscard]] std::expected<replies::Reactions, IpcError> detect_reactions_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track,
    std::optional<uint32_t> clip_secs, ScanSink& sink);

[[nodiscard]] std::expected<replies::AudioStreams, IpcError> get_audio_streams_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track);

// The index must name an audio stream of the file: else invalid_command "stream
// 0 is not an audio stream of source 1".
[[nodiscard]] std::expected<void, IpcError> set_voice_track_job(
    const std::filesystem::path& media_path, SourceId source_id, uint32_t stream_index);

[[nodiscard]] std::expected<replies::VoiceSuggestion, IpcError> suggest_voice_track_job(
    const std::filesystem::path& media_path);

// ---- Commit -----------------------------------------------------------------------

// Stores the index (none clears it) and answers it back.
[[nodiscard]] std::expected<replies::VoiceTrack, IpcError> commit_voice_track(
    Dispatcher& dispatcher, SourceId source_id, std::optional<uint32_t> voice_track);

// ---- Rows -------------------------------------------------------------------------

// Past 1,048,576 peaks (4 MiB, more than any screen draws) a reply would take
// gigabytes: invalid_command "buckets must be at most 1048576, got 4294967295".
std::optional<IpcError> check_buckets(const ops::GetWaveformPeaks& op);
std::optional<IpcError> check_buckets(const ops::GetAudioStreamPeaks& op);

ReplyOutcome get_waveform_peaks_one_shot(OpContext& context, ops::GetWaveformPeaks& op);
ReplyOutcome get_audio_stream_peaks_one_shot(OpContext& context, ops::GetAudioStreamPeaks& op);
ReplyOutcome get_audio_streams_one_shot(OpContext& context, ops::GetAudioStreams& op);
ReplyOutcome set_voice_track_one_shot(OpContext& context, ops::SetVoiceTrack& op);
ReplyOutcome suggest_voice_track_one_shot(OpContext& context, ops::SuggestVoiceTrack& op);
ReplyOutcome detect_reactions_one_shot(OpContext& context, ops::DetectReactions& op);

}  // namespace vc
