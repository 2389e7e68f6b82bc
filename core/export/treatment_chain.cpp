/*
 * Builds and runs the ordered list of treatments for rendered audio. set_treatment_stage keeps one
 * stage per kind in kind order, and run_audio_treatment_chain trusts that order, passing one
 * buffer from stage to stage until the end or the first failure. The speech treatments compute a
 * processed signal and let gate_mix combine it with the untreated one by the chain's speech
 * intervals; loudness replaces the buffer and adds its report. The audition functions wrap the
 * same chain and turn its errors into their own failure type.
 */
#include "core/export/treatment_chain.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/analysis/dereverb.h"
#include "core/analysis/noise_suppression.h"
#include "core/base/overloaded.h"
#include "core/export/loudness.h"

namespace vc {
namespace {

// Audio at another rate is refused, not resampled, so callers must render at this rate before
// cleanup.
constexpr uint32_t kCleanupRate = 48000;

// The enum values are the running order: sorting and splitting compare these codes, so renumbering
// the kinds reorders the treatment.
uint8_t kind_code(TreatmentKind kind) {
  return static_cast<uint8_t>(kind);
}

// The stage must hold one of the two loudness types, because std::get throws on the others. The
// buffer is handed over in either case, so after a failure the caller has no audio to fall back
// on.
std::expected<Normalized, std::string> run_loudness_stage(const AudioTreatmentStage& stage,
                                                          PcmBuffer&& buffer) {
  auto normalized =
      std::holds_alternative<LoudnessConform>(stage)
          ? conform_loudness(std::move(buffer), std::get<LoudnessConform>(stage).target)
          : normalize_loudness(std::move(buffer), std::get<LoudnessNormalize>(stage).reading,
                               std::get<LoudnessNormalize>(stage).target);
  if (!normalized) return std::unexpected(loudness_graph_error_text(normalized.error()));
  // Dereferencing yields an lvalue, so without the move the whole sample buffer would be copied.
  return std::move(*normalized);
}

}  // namespace

// With one lambda per alternative and no catch-all, a new stage type does not compile until it is
// given a kind here.
TreatmentKind treatment_kind(const AudioTreatmentStage& stage) {
  return std::visit(Overloaded{[](const LoudnessConform&) { return TreatmentKind::Loudness; },
                               [](const LoudnessNormalize&) { return TreatmentKind::Loudness; },
                               [](const RoomEcho&) { return TreatmentKind::RoomEcho; },
                               [](const Cleanup&) { return TreatmentKind::Cleanup; }},
                    stage);
}

std::string treatment_failed_text(const TreatmentError& error) {
  if (error.kind == TreatmentErrorKind::Loudness) {
    return fmt::format("loudness normalization failed: {}", error.text);
  }
  return fmt::format("audio cleanup failed: {}", error.text);
}

void set_treatment_stage(AudioTreatmentChain& chain, AudioTreatmentStage stage) {
  // Read before the stage is moved into the list below. Erasing by kind, not by type, lets a
  // LoudnessConform replace an earlier LoudnessNormalize.
  const TreatmentKind kind = treatment_kind(stage);
  std::erase_if(chain.stages,
                [kind](const AudioTreatmentStage& s) { return treatment_kind(s) == kind; });
  chain.stages.push_back(std::move(stage));
  std::ranges::stable_sort(
      chain.stages, {}, [](const AudioTreatmentStage& s) { return kind_code(treatment_kind(s)); });
}

// The speech intervals are replaced even when both flags are false. A false flag does not remove a
// stage set earlier; it just adds none.
void apply_cleanup_request(AudioTreatmentChain& chain, const CleanupRequest& request) {
  chain.speech = request.speech;
  if (request.room_echo) set_treatment_stage(chain, RoomEcho{});
  if (request.cleanup) set_treatment_stage(chain, Cleanup{});
}

std::pair<AudioTreatmentChain, AudioTreatmentChain> split_treatment_chain(
    const AudioTreatmentChain& chain, TreatmentKind kind) {
  std::pair<AudioTreatmentChain, AudioTreatmentChain> parts{{chain.speech, {}}, {chain.speech, {}}};
  for (const AudioTreatmentStage& stage : chain.stages) {
    // A stage of `kind` itself goes to the second part. Splitting at Loudness puts room echo and
    // cleanup first and loudness second, so running the parts in turn keeps the order.
    auto& part = kind_code(treatment_kind(stage)) < kind_code(kind) ? parts.first : parts.second;
    part.stages.push_back(stage);
  }
  return parts;
}

// The codes leave out targets, readings and speech intervals: two loudness stages with different
// targets both give 2. RoomEcho and Cleanup have no settings of their own, so for those stages the
// kind says everything but the speech.
std::vector<uint8_t> treatment_stage_kinds(const AudioTreatmentChain& chain) {
  std::vector<uint8_t> kinds;
  for (const AudioTreatmentStage& stage : chain.stages) {
    kinds.push_back(kind_code(treatment_kind(stage)));
  }
  return kinds;
}

// Stages run as listed, without sorting, so a chain filled by hand must already be in kind order.
// An empty chain returns the buffer unchanged. Since on_stage is called without a check, it must
// hold a function; stages that finished before a failure have been reported by then.
std::expected<TreatedAudio, TreatmentError> run_audio_treatment_chain(
    const AudioTreatmentChain& chain, PcmBuffer buffer,
    const std::function<void(TreatmentKind)>& on_stage) {
  TreatedAudio treated{std::move(buffer), std::nullopt};
  for (const AudioTreatmentStage& stage : chain.stages) {
    const TreatmentKind kind = treatment_kind(stage);
    if (kind == TreatmentKind::Loudness) {
      auto normalized = run_loudness_stage(stage, std::move(treated.buffer));
      if (!normalized) {
        return std::unexpected(TreatmentError{TreatmentErrorKind::Loudness, normalized.error()});
      }
      treated = {std::move(normalized->buffer), normalized->normalization};
    } else {
      // These stages borrow the buffer instead of consuming it, because the gate needs the
      // untreated samples beside the processed ones.
      auto output =
          kind == TreatmentKind::RoomEcho
              ? run_room_echo_stage(treated.buffer, chain.speech)
              : run_cleanup_stage(treated.buffer, chain.speech, GateParams{}, std::nullopt);
      if (!output)
        return std::unexpected(TreatmentError{TreatmentErrorKind::Cleanup, output.error()});
      treated.buffer = std::move(*output);
    }
    on_stage(kind);
  }
  return treated;
}

std::expected<PcmBuffer, std::string> run_cleanup_stage(const PcmBuffer& buffer,
                                                        std::span<const SpeechInterval> speech,
                                                        const GateParams& params,
                                                        std::optional<float> attenuation_limit_db) {
  // Checked ahead of the empty case, so even an empty buffer at another rate is an error.
  if (buffer.sample_rate != kCleanupRate) {
    return std::unexpected(
        fmt::format("audio cleanup needs {} Hz, got {}", kCleanupRate, buffer.sample_rate));
  }
  const size_t channels = buffer.channels;
  // Must come before the division below, which a channel count of 0 would break.
  if (channels == 0 || buffer.samples.size() < channels) return buffer;
  // Suppression takes the whole frames; the gate refuses a part frame left over.
  const size_t whole = buffer.samples.size() / channels * channels;
  auto suppressed = suppress_noise_per_channel(std::span(buffer.samples).first(whole), channels,
                                               attenuation_limit_db);
  if (!suppressed) return std::unexpected(suppressed.error());
  std::vector<float> wet = std::move(*suppressed);
  // Gives both signals the same length for the gate. With 7 samples in 2 channels, 6 are
  // suppressed and one zero is added, so gate_mix sees all 7 and can refuse the odd count.
  wet.resize(buffer.samples.size(), 0.0f);
  auto mixed = gate_mix(buffer.samples, wet, speech, kCleanupRate, buffer.channels, params);
  if (!mixed) return std::unexpected(mixed.error());
  return PcmBuffer{std::move(*mixed), kCleanupRate, buffer.channels};
}

std::expected<PcmBuffer, std::string> run_room_echo_stage(const PcmBuffer& buffer,
                                                          std::span<const SpeechInterval> speech) {
  // A count of 0 is processed as mono, while the returned buffer keeps the count it came with.
  const uint16_t channels = std::max<uint16_t>(buffer.channels, 1);
  auto treated =
      dereverberate(buffer.samples, channels, buffer.sample_rate, std::nullopt, DereverbParams{});
  if (!treated) return std::unexpected(treated.error());
  auto mixed = gate_mix(buffer.samples, treated->samples, speech, buffer.sample_rate, channels,
                        GateParams{});
  if (!mixed) return std::unexpected(mixed.error());
  return PcmBuffer{std::move(*mixed), buffer.sample_rate, buffer.channels};
}

std::expected<AudioTreatmentChain, AuditionFailure> build_audition_chain(
    std::span<const SpeechInterval> excerpt_speech,
    const std::optional<LoudnessReading>& measurement, const AuditionTreatment& treatment) {
  AudioTreatmentChain chain;
  if (treatment.cleanup || treatment.room_echo) {
    // Speech is required just for the two gated treatments; an audition of loudness alone passes
    // without any.
    if (excerpt_speech.empty()) {
      return std::unexpected(AuditionFailure{AuditionFailureCode::InvalidCommand,
                                             "audio cleanup could not run for this excerpt"});
    }
    apply_cleanup_request(
        chain,
        {{excerpt_speech.begin(), excerpt_speech.end()}, treatment.room_echo, treatment.cleanup});
  }
  // A target without a measurement is left out silently, not reported as a failure.
  if (treatment.loudness && measurement) {
    set_treatment_stage(chain, LoudnessNormalize{*treatment.loudness, *measurement});
  }
  return chain;
}

std::expected<TreatedAudio, AuditionFailure> treat_audition_excerpt(
    const AudioTreatmentChain& chain, PcmBuffer excerpt) {
  // The audition shows no stage progress, but the run needs a callable, hence the empty lambda.
  auto treated = run_audio_treatment_chain(chain, std::move(excerpt), [](TreatmentKind) {});
  if (!treated) {
    return std::unexpected(
        AuditionFailure{AuditionFailureCode::ExportFailed, treatment_failed_text(treated.error())});
  }
  return std::move(*treated);
}

AuditionFailure level_matching_failed(std::string_view cause) {
  return {AuditionFailureCode::ExportFailed, fmt::format("level matching failed: {}", cause)};
}

}  // namespace vc
