/*
 * Answers questions about one source's audio by scanning its media file. Each row first resolves
 * the source id through the dispatcher, then hands plain values (path, track, bounds) to a job
 * that never sees the session, and wraps the result with reply_outcome. Errors of the lower layers
 * are mapped to IpcError on the way out, and a cancelled scan, which arrives as a value, is turned
 * into an error here. Only the voice track is ever written, by commit_voice_track, after the job
 * has accepted the index.
 */
#include "core/ipc/source_scan_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "core/analysis/reactions.h"
#include "core/analysis/voice_track.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/import_ops.h"
#include "core/ipc/op.h"
#include "core/ipc/scan_kinds.h"
#include "core/media/audio_streams.h"
#include "core/project/sources.h"

namespace vc {
namespace {

constexpr uint32_t kMaxBuckets = 1'048'576;
constexpr uint32_t kMaxPrefixSecs = 60;
constexpr int64_t kMicrosPerSecond = 1'000'000;

// The engine counts frames in u64; the wire carries i64.
replies::WaveformPeaks waveform_peaks_reply(WaveformPeaks peaks) {
  // The minimum is taken while still unsigned, so a count past the int64 maximum becomes that
  // maximum instead of turning negative in the cast.
  const auto frames = static_cast<int64_t>(
      std::min<uint64_t>(peaks.frames, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  return replies::WaveformPeaks{std::move(peaks.peaks), peaks.sample_rate, frames};
}

// A stored index past u32 is none: setVoiceTrack never stores one.
std::optional<uint32_t> reply_voice_track(std::optional<int64_t> stored) {
  // The limit itself still fits: 4294967295 is answered, 4294967296 reads as none.
  if (!stored || *stored > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*stored);
}

// Shared by both check_buckets overloads; exactly kMaxBuckets passes, one more is refused.
std::optional<IpcError> refuse_buckets(uint32_t buckets) {
  if (buckets <= kMaxBuckets) return std::nullopt;
  return invalid_command(fmt::format("buckets must be at most {}, got {}", kMaxBuckets, buckets));
}

// Keeps a bound exact as a fraction of a second: 500000 becomes one half, with no floating-point
// rounding before the scan. A negative count is refused by the conversion, and that error becomes
// the reply.
std::expected<Rational, IpcError> micros_time(int64_t micros) {
  return map_error(rational_from_parts(micros, kMicrosPerSecond));
}

}  // namespace

// ---- Prepare ----------------------------------------------------------------------

std::expected<SourceAudio, IpcError> resolve_source_audio(Dispatcher& dispatcher,
                                                          SourceId source_id) {
  // The lookup must stay first: its error returns before dispatcher.session is dereferenced below,
  // and nothing here tests the session itself.
  auto media = find_source_media(dispatcher, source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  auto voice_track = get_voice_track(dispatcher.session->project, source_id);
  if (!voice_track) return std::unexpected(to_ipc_error(voice_track.error()));
  return SourceAudio{std::move(*media), *voice_track};
}

std::expected<SourceScan, IpcError> prepare_source_scan(Dispatcher& dispatcher,
                                                        SourceId source_id) {
  auto audio = resolve_source_audio(dispatcher, source_id);
  if (!audio) return std::unexpected(std::move(audio.error()));
  // A failed read of the probe is an error, while a probe without a duration is not: value_or
  // turns that into 0 and the scan goes ahead.
  auto duration = probe_duration_micros(dispatcher.session->project, source_id);
  if (!duration) return std::unexpected(to_ipc_error(duration.error()));
  return SourceScan{std::move(audio->media_path), audio->voice_track, duration->value_or(0)};
}

// ---- Sinks of the router's scans ----------------------------------------------------

ScanSink waveform_scan_sink(int64_t duration_micros, CancelFlag cancel,
                            std::function<void(float)> progress) {
  int64_t total = 0;
  // On overflow the builtin leaves a wrapped number in total, so it must be replaced. A duration
  // of 2^62 doubles to 2^63, one past the maximum, and is held at the maximum; a negative overflow
  // is held at the minimum.
  if (__builtin_mul_overflow(duration_micros, int64_t{2}, &total)) {
    total = duration_micros < 0 ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  }
  return new_scan_sink(total, std::move(cancel), std::move(progress));
}

ScanSink reaction_scan_sink(int64_t duration_micros, CancelFlag cancel,
                            std::function<void(float)> progress) {
  // The duration goes in undoubled, unlike the waveform sink's: 3 s of source gives a total of
  // 3000000.
  return new_scan_sink(duration_micros, std::move(cancel), std::move(progress));
}

// ---- Jobs -------------------------------------------------------------------------

std::expected<replies::WaveformPeaks, IpcError> get_waveform_peaks_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track, uint32_t buckets,
    int64_t duration_micros, ScanSink& sink, const PartialPeaksCallback& partial) {
  // Three outcomes come back: an error, the cancelled marker or the peaks.
  auto scanned =
      waveform_peaks_job(media_path, buckets, voice_track, duration_micros, sink, partial);
  if (!scanned) return std::unexpected(to_ipc_error(scanned.error()));
  // Cancellation sits in the variant, not in the error side, so it must be ruled out before
  // std::get, which would throw on the wrong alternative.
  if (std::holds_alternative<WaveformScanCancelled>(*scanned)) {
    return std::unexpected(scan_cancelled_error(ScanKind::Waveform));
  }
  return waveform_peaks_reply(std::get<WaveformPeaks>(std::move(*scanned)));
}

std::optional<MicrosWindow> router_waveform_window(std::optional<int64_t> start_micros,
                                                   std::optional<int64_t> end_micros) {
  // A missing or negative bound gives none instead of an error. The order of the two bounds is not
  // compared here; an empty window is left for the scan to refuse.
  if (!start_micros || !end_micros || *start_micros < 0 || *end_micros < 0) return std::nullopt;
  return MicrosWindow{*start_micros, *end_micros};
}

std::expected<replies::WaveformPeaks, IpcError> get_waveform_window_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track, uint32_t buckets,
    const MicrosWindow& window) {
  // The start is converted first, so when both bounds are negative the start's error is the one
  // answered.
  auto start = micros_time(window.start_micros);
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = micros_time(window.end_micros);
  if (!end) return std::unexpected(std::move(end.error()));
  auto scanned = scan_waveform_range(media_path, buckets, voice_track, *start, *end);
  if (!scanned) return std::unexpected(to_ipc_error(scanned.error()));
  return waveform_peaks_reply(std::move(*scanned));
}

double clamp_prefix_secs(uint32_t prefix_secs) {
  // 30 stays 30.0 and 600 becomes 60.0; a prefix of zero seconds would hold no samples to draw.
  return prefix_secs == 0 ? 1.0 : std::min(prefix_secs, kMaxPrefixSecs);
}

std::expected<replies::WaveformPeaks, IpcError> get_audio_stream_peaks_job(
    const std::filesystem::path& media_path, uint32_t stream_index, uint32_t prefix_secs,
    uint32_t buckets) {
  // The caller names the stream, so the stored voice track plays no part. No sink is passed, so
  // this job has no cancel flag; the clamp bounds the length instead.
  auto peaks = waveform_peaks_from_samples(media_path, stream_index, buckets,
                                           clamp_prefix_secs(prefix_secs));
  if (!peaks) return std::unexpected(to_ipc_error(peaks.error()));
  return waveform_peaks_reply(std::move(*peaks));
}

std::expected<replies::Reactions, IpcError> detect_reactions_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track,
    std::optional<uint32_t> clip_secs, ScanSink& sink) {
  auto scanned = scan_reaction_candidates(media_path, voice_track, clip_secs, sink);
  if (!scanned) return std::unexpected(to_ipc_error(scanned.error()));
  // As in the waveform job, the cancelled marker must be handled before the candidates are taken
  // out of the variant.
  if (std::holds_alternative<ReactionScanCancelled>(*scanned)) {
    return std::unexpected(scan_cancelled_error(ScanKind::Reactions));
  }
  return replies::Reactions{std::get<std::vector<ReactionCandidate>>(std::move(*scanned))};
}

std::expected<replies::AudioStreams, IpcError> get_audio_streams_job(
    const std::filesystem::path& media_path, std::optional<int64_t> voice_track) {
  auto streams = list_audio_streams(media_path);
  if (!streams) return std::unexpected(to_ipc_error(streams.error()));
  // The stored choice travels beside the list as it stands, without being matched against the
  // streams found.
  return replies::AudioStreams{std::move(*streams), reply_voice_track(voice_track)};
}

std::expected<void, IpcError> set_voice_track_job(const std::filesystem::path& media_path,
                                                  SourceId source_id, uint32_t stream_index) {
  auto streams = list_audio_streams(media_path);
  if (!streams) return std::unexpected(to_ipc_error(streams.error()));
  // Compares the streams' own index, not their place in the list. In a file with video at 0 and
  // audio at 1 and 2, index 1 is accepted and index 0 refused.
  if (std::ranges::none_of(*streams, [&](const AudioStreamInfo& stream) {
        return stream.stream_index == stream_index;
      })) {
    return std::unexpected(invalid_command(
        fmt::format("stream {} is not an audio stream of source {}", stream_index, source_id)));
  }
  // Success only means that the index is valid; nothing is stored until commit_voice_track runs.
  return {};
}

std::expected<replies::VoiceSuggestion, IpcError> suggest_voice_track_job(
    const std::filesystem::path& media_path) {
  // Only a proposal with its scores: the stored voice track stays as it was.
  auto suggestion = suggest_voice_track(media_path);
  if (!suggestion) return std::unexpected(to_ipc_error(suggestion.error()));
  return replies::VoiceSuggestion{suggestion->suggested, std::move(suggestion->scores)};
}

// ---- Commit -----------------------------------------------------------------------

std::expected<replies::VoiceTrack, IpcError> commit_voice_track(
    Dispatcher& dispatcher, SourceId source_id, std::optional<uint32_t> voice_track) {
  // The open project is looked up again because the job before it may run without the mutex, and
  // the session can change in between.
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  auto stored = set_voice_track((*session)->project, source_id, voice_track);
  if (!stored) return std::unexpected(to_ipc_error(stored.error()));
  return replies::VoiceTrack{source_id, voice_track};
}

// ---- Rows -------------------------------------------------------------------------

std::optional<IpcError> check_buckets(const ops::GetWaveformPeaks& op) {
  return refuse_buckets(op.buckets);
}

std::optional<IpcError> check_buckets(const ops::GetAudioStreamPeaks& op) {
  return refuse_buckets(op.buckets);
}

ReplyOutcome get_waveform_peaks_one_shot(OpContext& context, ops::GetWaveformPeaks& op) {
  // Negative bounds also take this path, so they are answered with an error, whereas
  // router_waveform_window turns them into a whole scan. With only one bound given, the whole
  // source is scanned.
  if (op.start_micros && op.end_micros) {
    // A window carries its own bounds, so the probed duration is not read.
    auto audio = resolve_source_audio(context.dispatcher, op.source_id);
    if (!audio) return std::unexpected(std::move(audio.error()));
    return reply_outcome(get_waveform_window_job(audio->media_path, audio->voice_track, op.buckets,
                                              {*op.start_micros, *op.end_micros}));
  }
  auto scan = prepare_source_scan(context.dispatcher, op.source_id);
  if (!scan) return std::unexpected(std::move(scan.error()));
  // With a default sink and an empty partial callback the scan runs to its end in one go, without
  // outside cancellation or progress.
  ScanSink inert;
  return reply_outcome(get_waveform_peaks_job(scan->media_path, scan->voice_track, op.buckets,
                                           scan->duration_micros, inert, {}));
}

ReplyOutcome get_audio_stream_peaks_one_shot(OpContext& context, ops::GetAudioStreamPeaks& op) {
  // Only the path is needed, since the operation names its stream itself.
  auto media = resolve_source_media(context.dispatcher, op.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  return reply_outcome(
      get_audio_stream_peaks_job(*media, op.stream_index, op.prefix_secs, op.buckets));
}

ReplyOutcome get_audio_streams_one_shot(OpContext& context, ops::GetAudioStreams& op) {
  auto audio = resolve_source_audio(context.dispatcher, op.source_id);
  if (!audio) return std::unexpected(std::move(audio.error()));
  return reply_outcome(get_audio_streams_job(audio->media_path, audio->voice_track));
}

ReplyOutcome set_voice_track_one_shot(OpContext& context, ops::SetVoiceTrack& op) {
  // Clearing the track needs no look at the media file and goes straight to the commit.
  if (op.voice_track) {
    auto media = resolve_source_media(context.dispatcher, op.source_id);
    if (!media) return std::unexpected(std::move(media.error()));
    // Must come before the commit, or an index that is not an audio stream would be stored.
    if (auto found = set_voice_track_job(*media, op.source_id, *op.voice_track); !found) {
      return std::unexpected(std::move(found.error()));
    }
  }
  return reply_outcome(commit_voice_track(context.dispatcher, op.source_id, op.voice_track));
}

ReplyOutcome suggest_voice_track_one_shot(OpContext& context, ops::SuggestVoiceTrack& op) {
  auto media = resolve_source_media(context.dispatcher, op.source_id);
  if (!media) return std::unexpected(std::move(media.error()));
  return reply_outcome(suggest_voice_track_job(*media));
}

ReplyOutcome detect_reactions_one_shot(OpContext& context, ops::DetectReactions& op) {
  // A failure to read the stored track or duration is answered here, before the scan starts.
  auto scan = prepare_source_scan(context.dispatcher, op.source_id);
  if (!scan) return std::unexpected(std::move(scan.error()));
  ScanSink inert;
  return reply_outcome(detect_reactions_job(scan->media_path, scan->voice_track, op.clip_secs, inert));
}

}  // namespace vc
