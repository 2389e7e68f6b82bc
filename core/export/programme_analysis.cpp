/*
 * Turns a plan, or a whole media file, into loudness, noise, echo and dynamics readings and then
 * into verdicts. analyze_audio picks the plan and hands it to measure_programme_loudness, which
 * opens the stream, builds the loudness graph and lets one render push each chunk into the graph
 * and the optional collectors. audio_analysis_of then compares the raw numbers with kAudibility
 * and touches no file. The sinks hold references to the graph and collectors, so both must stay in
 * place until the render returns; only then are they moved out and read.
 */
#include "core/export/programme_analysis.h"

#include <cmath>
#include <utility>

#include "core/analysis/room_echo.h"
#include "core/export/loudness.h"
#include "core/media/audio_accumulators.h"
#include "core/media/audio_streams.h"
#include "core/media/index_cache.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

using Measured = std::expected<ProgrammeMeasurement, ProgrammeAnalysisError>;

// Wraps a failure to read the stream's format in the same nesting that a RenderStreamError from
// the render has, so callers match one shape whichever step failed.
ProgrammeAnalysisError render_failure(const AudioStreamError& error) {
  // A source without audio stays the render's own case, which callers tell apart.
  const AudioRangeError cause = std::holds_alternative<NoAudioStream>(error.cause)
                                    ? AudioRangeError{NoAudioStream{}}
                                    : AudioRangeError{error};
  return ProgrammeAnalysisError{RenderStreamError{SegmentDecodeError{cause}}};
}

// The three statistics, fed the same chunks as the loudness graph.
struct Collectors {
  NoiseFloorCollector noise;
  BandEnergyEnvelopes room_echo;
  LevelHistogram dynamics;
};

Collectors new_collectors(const RenderStream& stream) {
  return {new_band_level_collector(stream.sample_rate, stream.channels),
          new_room_echo_collector(stream.sample_rate, stream.channels),
          new_level_histogram(stream.sample_rate, stream.channels)};
}

// The lambdas capture the collectors by reference, so the object passed in must outlive the render
// and must not be moved while the sinks may still be called.
void attach_collectors(Collectors& collectors, AnalysisSinks& sinks) {
  sinks.level_collectors = {
      [&](std::span<const float> s) { push_level_samples_interleaved(collectors.noise, s); },
      [&](std::span<const float> s) { accumulate_band_energy(collectors.room_echo, s); },
      [&](std::span<const float> s) { push_level_samples(collectors.dynamics, s); },
  };
}

void read_collectors(Collectors&& collectors, ProgrammeMeasurement& measurement) {
  measurement.noise = noise_floor_from_levels(std::move(collectors.noise));
  measurement.room_echo = estimate_room_echo(std::move(collectors.room_echo));
  const DynamicsSpread spread = dynamics_spread_from_histogram(std::move(collectors.dynamics));
  // A histogram that could not give a spread leaves the field empty, which later means no dynamics
  // reading rather than a spread of 0 dB.
  if (spread.measured) measurement.dynamics_spread_db = spread.spread_db;
}

void report_finished(ScanSink& sink) {
  // The percent is set even without a callback, so a sink that is only inspected afterwards also
  // shows the job as done.
  sink.last_percent = 100;
  if (sink.progress) sink.progress(1.0f);
}

bool valid_loudness(const LoudnessReading& reading) {
  // The comparison alone rejects NaN and minus infinity, but plus infinity would pass it, hence
  // the isfinite test on the same number. The bound itself is excluded.
  return reading.integrated_lufs > kQuietestRaisedLufs && std::isfinite(reading.integrated_lufs) &&
         std::isfinite(reading.true_peak_dbtp) && std::isfinite(reading.loudness_range_lu);
}

}  // namespace

RenderPlan whole_source_plan(const Rational& duration) {
  RenderPlan plan{{}, {}, duration, duration};
  // The strict comparison leaves the steps empty for a zero or negative duration, while the plan
  // still carries that duration in both fields.
  if (Rational{0, 1} < duration) plan.steps.emplace_back(PlayStep{{0, 1}, {{0, 1}, duration}});
  return plan;
}

AudioAnalysisKey audio_analysis_key(SourceId source_id, std::optional<uint32_t> audio_track,
                                    std::filesystem::path media_path,
                                    std::optional<RenderPlan> plan) {
  // The stamp must be read before media_path is moved into the key below.
  const std::optional<FileStamp> stamp = read_file_stamp(media_path);
  return AudioAnalysisKey{source_id,
                          audio_track,
                          std::move(media_path),
                          stamp ? stamp->size : 0,
                          stamp ? std::optional(stamp->modified) : std::nullopt,
                          std::move(plan)};
}

Measured measure_programme_loudness(const RenderPlan& plan, const std::filesystem::path& media_path,
                                    std::optional<uint32_t> audio_track, bool full,
                                    ScanSink& sink) {
  const std::optional<int64_t> track =
      audio_track ? std::optional<int64_t>(*audio_track) : std::nullopt;
  const auto format = audio_stream_format(media_path, track);
  if (!format) return std::unexpected(render_failure(format.error()));
  // The same spec opens the stream and drives the render, so both agree on track, rate and channel
  // count.
  const AudioDecodeSpec spec{track, format->sample_rate, format->channels};
  const auto stream = open_render_stream(plan, media_path, spec);
  if (!stream) return std::unexpected(ProgrammeAnalysisError{stream.error()});
  auto graph =
      build_audio_filter_graph(stream->sample_rate, stream->channels, kMeasureChain, false);
  if (!graph) return std::unexpected(ProgrammeAnalysisError{graph.error()});

  // The loudness sink can answer only true or false, so the graph's error is kept here and
  // returned once the render is over.
  std::optional<LoudnessGraphError> feed_error;
  AnalysisSinks sinks;
  sinks.loudness = [&](std::span<const float> samples) {
    auto pushed = filter_audio_through_graph(*graph, samples);
    if (!pushed) feed_error = pushed.error();
    return pushed.has_value();
  };
  sinks.scan = &sink;
  std::optional<Collectors> collectors;
  // The collectors are built inside the optional first and attached there, so the references in
  // the sinks point at their final place. Without `full` no level collector is attached and the
  // render feeds the loudness graph alone.
  if (full) attach_collectors(collectors.emplace(new_collectors(*stream)), sinks);

  // The checks after the render go from the render's own error to the feed error to the cancel
  // flag. All come before the graph is finished, so a render that stopped early gives an error and
  // not a reading of part of the programme.
  const auto rendered = render_programme_audio_for_analysis(*stream, media_path, spec, 0, sinks);
  if (!rendered) return std::unexpected(ProgrammeAnalysisError{rendered.error()});
  if (feed_error) return std::unexpected(ProgrammeAnalysisError{*feed_error});
  if (scan_cancelled(sink)) return std::unexpected(ProgrammeAnalysisError{Cancelled{}});
  // The graph is moved away here, so the loudness sink, which refers to it, must not be called
  // from this point on.
  auto finished = finish_audio_filter_graph(std::move(*graph));
  if (!finished) return std::unexpected(ProgrammeAnalysisError{finished.error()});
  auto reading = ebur128_measurement(finished->metadata);
  if (!reading) return std::unexpected(ProgrammeAnalysisError{reading.error()});
  ProgrammeMeasurement measurement{*reading, {}, {}, {}};
  if (collectors) read_collectors(std::move(*collectors), measurement);
  return measurement;
}

// Loudness is the gate: when it is not valid the other readings are dropped even if they were
// measured. Otherwise each statistic that is present gets its verdict independently, and an absent
// one stays absent.
AudioAnalysis audio_analysis_of(const ProgrammeMeasurement& measurement, uint64_t programme_ms,
                                AnalysisBasis basis) {
  AudioAnalysis analysis{programme_ms, basis, {}, {}, {}, {}, {}};
  if (!valid_loudness(measurement.loudness)) {
    analysis.declined = DeclineReason::NoAudio;
    return analysis;
  }
  analysis.loudness = measurement.loudness;
  if (const auto& noise = measurement.noise) {
    // The distance is positive when speech is louder than the floor. Speech at -25 dB over a floor
    // of -50 dB gives 25, which is under 32, so the noise counts as audible.
    const double below = noise->speech_level_db - noise->floor_db;
    analysis.noise =
        NoiseReading{noise->floor_db, below, below < kAudibility.noise_below_speech_db};
  }
  if (const auto& echo = measurement.room_echo) {
    // The verdict is worked out afresh from both limits, which are inclusive. A decay time of 0.2
    // s from 3 decays keeps its numbers but is not called audible, because 5 decays are needed.
    analysis.room_echo = RoomEchoReading{echo->rt60_s, echo->decays,
                                         echo->rt60_s >= kAudibility.room_echo_rt60_s &&
                                             echo->decays >= kAudibility.room_echo_min_decays};
  }
  if (const auto& spread = measurement.dynamics_spread_db) {
    analysis.dynamics = DynamicsReading{*spread, *spread < kAudibility.flattened_spread_db};
  }
  return analysis;
}

std::expected<AudioAnalysis, ProgrammeAnalysisError> analyze_audio(const AudioAnalysisJob& job,
                                                                   ScanSink& sink) {
  const AudioAnalysisKey& key = job.key;
  // Filled only when the key has no plan. It is declared out here because `plan` below refers into
  // it until the function returns.
  std::optional<RenderPlan> whole;
  if (!key.plan) {
    // The index is needed only for the source's length, so a key with its own plan skips this and
    // cannot fail with an index error.
    const auto index = get_or_build_media_index(key.media_path);
    if (!index) return std::unexpected(ProgrammeAnalysisError{index.error()});
    whole = whole_source_plan((*index)->duration);
  }
  const RenderPlan& plan = key.plan ? *key.plan : *whole;
  const AnalysisBasis basis = key.plan ? AnalysisBasis::Edit : AnalysisBasis::WholeSource;
  const int64_t micros = rational_to_micros(plan.output_duration);
  // A negative duration becomes 0 instead of wrapping to a huge unsigned number. Division drops
  // the rest, so 1,999,999 microseconds count as 1999 ms.
  const uint64_t programme_ms = micros < 0 ? 0 : static_cast<uint64_t>(micros / 1000);
  // This test comes before the measurement opens the file, so an empty edit gets its answer even
  // if the media is gone. It still reports completion, as a measured job does.
  if (plan.output_duration.num == 0) {
    report_finished(sink);
    return AudioAnalysis{programme_ms, basis, {}, DeclineReason::NoAudio, {}, {}, {}};
  }
  auto measured = measure_programme_loudness(plan, key.media_path, key.audio_track, true, sink);
  if (!measured) return std::unexpected(std::move(measured.error()));
  // Reached only after a successful measurement: an error or a cancel returns above without the
  // final 1.0.
  report_finished(sink);
  return audio_analysis_of(*measured, programme_ms, basis);
}

}  // namespace vc
