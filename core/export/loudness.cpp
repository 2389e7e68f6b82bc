/*
 * Measures a buffer's loudness by running it through an FFmpeg filter graph and reading the
 * metadata on the frames that come out, then changes the buffer to meet a target. Samples are
 * pushed in chunks and the sink is emptied after each; ending the stream flushes the rest and
 * frees the graph, so a graph serves one pass. The reading decides between no change, one factor
 * on the samples and a second graph running loudnorm, whose result is measured again. A failing
 * step returns its error and the later ones do not run.
 */
#include "core/export/loudness.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "core/base/overloaded.h"

namespace vc {

namespace {

constexpr std::string_view kIntegratedKey = "lavfi.r128.I";
// The value under this key is a linear amplitude, not decibels; ebur128_measurement converts it.
constexpr std::string_view kTruePeakKey = "lavfi.r128.true_peak";
constexpr std::string_view kRangeKey = "lavfi.r128.LRA";

// The whole text as a number, or none.
std::optional<double> number_of(const std::map<std::string, std::string>& metadata,
                                std::string_view key) {
  const auto found = metadata.find(std::string(key));
  if (found == metadata.end()) return std::nullopt;
  const std::string& text = found->second;
  double value = 0;
  // from_chars skips no leading space, and stopping before the end is refused too: "7.1" is read,
  // "7.1 LU" is not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Copies the strings, because the dictionary belongs to a frame that drain_audio_filter_graph
// releases right afterwards.
std::map<std::string, std::string> metadata_of(const AVDictionary* dictionary) {
  std::map<std::string, std::string> entries;
  const AVDictionaryEntry* entry = nullptr;
  // Handing the last entry back makes av_dict_get go on behind it; null ends the walk.
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    entries[entry->key] = entry->value;
  }
  return entries;
}

// One chunk of interleaved frames as an FFmpeg frame stamped at `pts`.
std::expected<FramePtr, LoudnessGraphError> chunk_frame(const AudioFilterGraph& graph,
                                                        std::span<const float> chunk, int64_t pts) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return std::unexpected(GraphFailure{AVERROR(ENOMEM)});
  // Format, sample count and channel layout must be set before av_frame_get_buffer, which sizes
  // the data from them.
  frame->format = AV_SAMPLE_FMT_FLT;
  frame->nb_samples = static_cast<int>(chunk.size() / graph.channels);
  frame->sample_rate = static_cast<int>(graph.sample_rate);
  frame->pts = pts;
  av_channel_layout_default(&frame->ch_layout, graph.channels);
  if (const int status = av_frame_get_buffer(frame.get(), 0); status < 0) {
    return std::unexpected(GraphFailure{status});
  }
  // Interleaved samples lie in a single plane, so one copy fills the frame. The chunk must hold
  // whole frames, or it would be longer than nb_samples accounts for.
  std::memcpy(frame->data[0], chunk.data(), chunk.size_bytes());
  return frame;
}

}  // namespace

// The visitor has no catch-all branch, so a new kind of target does not compile until it is given
// its levels here.
LoudnessLevels loudness_levels(const LoudnessTarget& target) {
  return std::visit(Overloaded{
                        [](const PodcastLoudness&) {
                          return LoudnessLevels{-16.0, -1.0};
                        },
                        [](const YoutubeLoudness&) {
                          return LoudnessLevels{-14.0, -1.0};
                        },
                        [](const SocialLoudness&) {
                          return LoudnessLevels{-14.0, -1.5};
                        },
                        [](const CustomLoudness& custom) {
                          return LoudnessLevels{custom.lufs, custom.ceiling_dbtp};
                        },
                    },
                    target);
}

// 20000 frames go in as 8192, 8192 and 3616; of 9 stereo samples, 4 frames go in and the last
// sample is left out. The count of frames fed lives in the graph, so a caller may split a buffer
// over several calls, at frame boundaries, and the timestamps still run on.
std::expected<void, LoudnessGraphError> filter_audio_through_graph(AudioFilterGraph& graph,
                                                                   std::span<const float> samples) {
  if (graph.source == nullptr) return std::unexpected(MissingFilter{"abuffer"});
  const size_t channels = graph.channels;
  const size_t frames = samples.size() / channels;
  for (size_t done = 0; done < frames;) {
    const size_t chunk = std::min(kFilterChunkFrames, frames - done);
    auto frame =
        chunk_frame(graph, samples.subspan(done * channels, chunk * channels), graph.samples_fed);
    if (!frame) return std::unexpected(frame.error());
    // On success the graph takes over the frame's data, and FramePtr frees the emptied shell.
    if (const int status = av_buffersrc_add_frame(graph.source, frame->get()); status < 0) {
      return std::unexpected(GraphFailure{status});
    }
    graph.samples_fed += static_cast<int64_t>(chunk);
    done += chunk;
    // Draining in every round keeps the filtered frames from piling up in the sink.
    if (auto drained = drain_audio_filter_graph(graph); !drained) return drained;
  }
  return {};
}

std::expected<void, LoudnessGraphError> drain_audio_filter_graph(AudioFilterGraph& graph) {
  if (graph.sink == nullptr) return std::unexpected(MissingFilter{"abuffersink"});
  FramePtr frame(av_frame_alloc());
  if (!frame) return std::unexpected(GraphFailure{AVERROR(ENOMEM)});
  while (true) {
    const int status = av_buffersink_get_frame(graph.sink, frame.get());
    // "Try again" means that the graph wants more input; end of stream comes once the null frame
    // has been pushed and all output taken.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
    if (status < 0) return std::unexpected(GraphFailure{status});
    // ebur128 stamps running values on its frames, so a later set replaces the earlier one and the
    // last covers the whole input. A frame without metadata leaves the kept set as it is.
    if (av_dict_count(frame->metadata) > 0) graph.output_metadata = metadata_of(frame->metadata);
    if (graph.keep_output) {
      // The output is read as interleaved float from the first plane: 1024 stereo frames add 2048
      // values.
      const auto* data = reinterpret_cast<const float*>(frame->data[0]);
      graph.output_samples.insert(graph.output_samples.end(), data,
                                  data + static_cast<size_t>(frame->nb_samples) * graph.channels);
    }
    // Releases the data before the same frame receives the next output.
    av_frame_unref(frame.get());
  }
}

std::expected<FinishedGraph, LoudnessGraphError> finish_audio_filter_graph(
    AudioFilterGraph&& graph) {
  if (graph.source == nullptr) return std::unexpected(MissingFilter{"abuffer"});
  // A null frame marks the end of the stream, upon which the filters give out what they still hold
  // back.
  if (const int status = av_buffersrc_add_frame(graph.source, nullptr); status < 0) {
    return std::unexpected(GraphFailure{status});
  }
  if (auto drained = drain_audio_filter_graph(graph); !drained) {
    return std::unexpected(drained.error());
  }
  graph.graph.reset();
  // Both belong to the graph just freed. Cleared, they make a later push or drain answer
  // MissingFilter instead of following a dangling pointer.
  graph.source = graph.sink = nullptr;
  return FinishedGraph{std::move(graph.output_samples), std::move(graph.output_metadata)};
}

std::expected<LoudnessReading, LoudnessGraphError> ebur128_measurement(
    const std::map<std::string, std::string>& metadata) {
  // Looked up first, so when both values are missing the error names the loudness.
  const std::optional<double> integrated = number_of(metadata, kIntegratedKey);
  if (!integrated) return std::unexpected(MissingMeasurement{std::string(kIntegratedKey)});
  const std::optional<double> peak = number_of(metadata, kTruePeakKey);
  if (!peak) return std::unexpected(MissingMeasurement{std::string(kTruePeakKey)});
  // An amplitude of 0.5 becomes 20·log10(0.5), about −6.02 dBTP. A nan fails the comparison as
  // well and ends as −∞.
  const double true_peak =
      *peak > 0 ? 20.0 * std::log10(*peak) : -std::numeric_limits<double>::infinity();
  return LoudnessReading{*integrated, true_peak, number_of(metadata, kRangeKey).value_or(0.0)};
}

// Checks the loudness alone: a peak of −∞ is a valid reading, which decide_loudness answers with
// the plain gain.
std::expected<LoudnessReading, LoudnessGraphError> finite_reading(const LoudnessReading& reading) {
  // "nan" and "inf" parse as numbers, but no second pass can run on them.
  if (!std::isfinite(reading.integrated_lufs)) {
    return std::unexpected(MissingMeasurement{std::string(kIntegratedKey)});
  }
  return reading;
}

std::expected<LoudnessReading, LoudnessGraphError> ebur128_reading(
    const std::map<std::string, std::string>& metadata) {
  auto measured = ebur128_measurement(metadata);
  if (!measured) return measured;
  return finite_reading(*measured);
}

// Uses the graph up, so every sample must have been pushed before this call.
std::expected<LoudnessReading, LoudnessGraphError> read_ebur128_metadata(AudioFilterGraph&& graph) {
  auto finished = finish_audio_filter_graph(std::move(graph));
  if (!finished) return std::unexpected(finished.error());
  return ebur128_reading(finished->metadata);
}

std::expected<LoudnessReading, LoudnessGraphError> measure_loudness(const PcmBuffer& buffer) {
  // Only the metadata is wanted here, so the samples are not collected; the dynamic pass asks for
  // them.
  auto graph = build_audio_filter_graph(buffer.sample_rate, buffer.channels, kMeasureChain, false);
  if (!graph) return std::unexpected(graph.error());
  if (auto pushed = filter_audio_through_graph(*graph, buffer.samples); !pushed) {
    return std::unexpected(pushed.error());
  }
  return read_ebur128_metadata(std::move(*graph));
}

// The measured values let loudnorm work from the first pass. The threshold is derived, 10 below
// the loudness: −20 gives −30. The peak is held at −99 or above, so −∞ never reaches the text. The
// final aresample restores the rate, as loudnorm can put out 192 kHz.
std::string loudnorm_chain(const LoudnessLevels& levels, const LoudnessReading& reading,
                           uint32_t sample_rate) {
  return fmt::format(
      "loudnorm=I={:.2f}:TP={:.1f}:LRA=11:measured_I={:.2f}:measured_TP={:.2f}:measured_LRA={:.2f}"
      ":measured_thresh={:.2f}:linear=true,aresample={}",
      levels.target_lufs, levels.ceiling_dbtp, reading.integrated_lufs,
      std::max(reading.true_peak_dbtp, -99.0), reading.loudness_range_lu,
      reading.integrated_lufs - 10.0, std::max<uint32_t>(sample_rate, 1));
}

LoudnessDecision decide_loudness(const LoudnessReading& reading, const LoudnessTarget& target,
                                 uint32_t sample_rate) {
  const LoudnessLevels levels = loudness_levels(target);
  // −70 itself is left alone, and a loudness of −∞ ends here too, before an infinite gain could
  // come of it.
  if (reading.integrated_lufs <= kQuietestRaisedLufs) return LeaveUnchanged{};
  // From −20 LUFS and −6 dBTP to the podcast levels the gain is 4 dB and the peak lands at −2,
  // under −1: a plain factor of about 1.585. From −20 and −2 to the social levels the gain is 6
  // and the peak would be 4, above −1.5: the dynamic pass.
  const double gain = levels.target_lufs - reading.integrated_lufs;
  // Inclusive, and always so for a true peak of −∞.
  if (levels.ceiling_dbtp >= gain + reading.true_peak_dbtp) {
    return PlainGain{gain, static_cast<float>(std::pow(10.0, gain / 20.0))};
  }
  return DynamicPass{gain, loudnorm_chain(levels, reading, sample_rate)};
}

LoudnessNormalization predicted_normalization(const LoudnessReading& reading,
                                              const LoudnessTarget& target) {
  const double input = reading.integrated_lufs;
  // Asks the same decide_loudness as the real conformance, so both take the same branch. The
  // sample rate matters only for the chain text, which is not used here, so 1 will do.
  return std::visit(
      Overloaded{
          [&](const LeaveUnchanged&) {
            return LoudnessNormalization{input, input, 0.0, NormalizationType::Linear};
          },
          [&](const PlainGain& plain) {
            return LoudnessNormalization{input, input + plain.gain_db, plain.gain_db,
                                         NormalizationType::Linear};
          },
          [&](const DynamicPass& dynamic) {
            return LoudnessNormalization{input, loudness_levels(target).target_lufs,
                                         dynamic.gain_db, NormalizationType::Dynamic};
          },
      },
      decide_loudness(reading, target, 1));
}

std::expected<Normalized, LoudnessGraphError> normalize_loudness(PcmBuffer&& buffer,
                                                                 const LoudnessReading& reading,
                                                                 const LoudnessTarget& target) {
  const double input = reading.integrated_lufs;
  const LoudnessDecision decision = decide_loudness(reading, target, buffer.sample_rate);
  if (std::holds_alternative<LeaveUnchanged>(decision)) {
    return Normalized{std::move(buffer), predicted_normalization(reading, target)};
  }
  if (const auto* plain = std::get_if<PlainGain>(&decision)) {
    // Scales in place; the loudness reported is worked out from the gain, not measured again.
    for (float& sample : buffer.samples) sample *= plain->factor;
    return Normalized{std::move(buffer), predicted_normalization(reading, target)};
  }
  const auto& dynamic = std::get<DynamicPass>(decision);
  auto graph = build_audio_filter_graph(buffer.sample_rate, buffer.channels, dynamic.chain, true);
  if (!graph) return std::unexpected(graph.error());
  graph->output_samples.reserve(buffer.samples.size());
  if (auto pushed = filter_audio_through_graph(*graph, buffer.samples); !pushed) {
    return std::unexpected(pushed.error());
  }
  auto finished = finish_audio_filter_graph(std::move(*graph));
  if (!finished) return std::unexpected(finished.error());
  // Rounds down to whole frames: 9 stereo samples give 8.
  const size_t whole =
      buffer.channels == 0 ? 0 : buffer.samples.size() / buffer.channels * buffer.channels;
  // Silence in place of a pass that gave nothing would pass for a result.
  if (finished->samples.empty() && whole > 0) return std::unexpected(GraphFailure{AVERROR_EOF});
  PcmBuffer output{std::move(finished->samples), buffer.sample_rate, buffer.channels};
  // The filters may return somewhat more or less than they took, so the end is cut or filled with
  // silence to keep the input's length.
  output.samples.resize(whole, 0.0f);
  // loudnorm may vary its gain over time, so the loudness reached has to be measured. The gain
  // reported stays the one asked for.
  const auto measured = measure_loudness(output);
  if (!measured) return std::unexpected(measured.error());
  return Normalized{
      std::move(output),
      {input, measured->integrated_lufs, dynamic.gain_db, NormalizationType::Dynamic}};
}

std::expected<Normalized, LoudnessGraphError> conform_loudness(PcmBuffer&& buffer,
                                                               const LoudnessTarget& target) {
  // Must come before the buffer is moved on.
  const auto reading = measure_loudness(buffer);
  if (!reading) return std::unexpected(reading.error());
  return normalize_loudness(std::move(buffer), *reading, target);
}

}  // namespace vc
