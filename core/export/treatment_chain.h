// The treatment chain: the one place where rendered audio is treated before
// it is heard or written, by video export, audio export and the A/B audition.
// Room-echo reduction, then audio cleanup (noise suppression), then loudness,
// in that fixed order; the two treatments of speech each end with the gate,
// which needs the speech intervals the chain carries.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/analysis/audio_analysis.h"
#include "core/analysis/gate.h"
#include "core/analysis/silences.h"
#include "core/export/loudness_normalization.h"
#include "core/media/pcm_buffer.h"
#include "core/playback/audition_treatment.h"
#include "core/project/loudness.h"

namespace vc {

// Measure the buffer, then conform it to the target.
struct LoudnessConform {
  LoudnessTarget target;
  bool operator==(const LoudnessConform&) const = default;
};
// Conform the buffer with a measurement the caller already holds.
struct LoudnessNormalize {
  LoudnessTarget target;
  LoudnessReading reading;
  bool operator==(const LoudnessNormalize&) const = default;
};
struct RoomEcho {
  bool operator==(const RoomEcho&) const = default;
};
struct Cleanup {
  bool operator==(const Cleanup&) const = default;
};
using AudioTreatmentStage = std::variant<LoudnessConform, LoudnessNormalize, RoomEcho, Cleanup>;

// The order stages run in; both loudness stages are one kind.
enum class TreatmentKind : uint8_t { RoomEcho = 0, Cleanup = 1, Loudness = 2 };

TreatmentKind treatment_kind(const AudioTreatmentStage& stage);

// At most one stage of each kind, ordered by kind.
struct AudioTreatmentChain {
  std::vector<SpeechInterval> speech;
  std::vector<AudioTreatmentStage> stages;
  bool operator==(const AudioTreatmentChain&) const = default;
};

struct CleanupRequest {
  std::vector<SpeechInterval> speech;
  bool room_echo = false;
  bool cleanup = false;
};

// Room-echo failures are of kind cleanup too.
enum class TreatmentErrorKind : uint8_t { Cleanup, Loudness };

struct TreatmentError {
  TreatmentErrorKind kind = TreatmentErrorKind::Cleanup;
  std::string text;
  bool operator==(const TreatmentError&) const = default;
};

// "audio cleanup failed: {}" or "loudness normalization failed: {}", as the
// audio export and the audition word a failed run.
std::string treatment_failed_text(const TreatmentError& error);

struct TreatedAudio {
  PcmBuffer buffer;
  std::optional<LoudnessNormalization> loudness;  // of the last loudness stage that ran
};

// Replaces any stage of the new one's kind and keeps the stages in kind order.
void set_treatment_stage(AudioTreatmentChain& chain, AudioTreatmentStage stage);

// Takes the request's speech intervals, then sets a RoomEcho and a Cleanup
// stage as it asks.
void apply_cleanup_request(AudioTreatmentChain& chain, const CleanupRequest& request);

// The stages below `kind`, and the others, each chain with the intervals.
std::pair<AudioTreatmentChain, AudioTreatmentChain> split_treatment_chain(
    const AudioTreatmentChain& chain, TreatmentKind kind);

// The kind codes of the stages in order: equal lists are the same treatment.
std::vector<uint8_t> treatment_stage_kinds(const AudioTreatmentChain& chain);

// Runs the stages in order over the buffer, telling on_stage each finished
// stage's kind. The first failure ends the run with no audio.
[[nodiscard]] std::expected<TreatedAudio, TreatmentError> run_audio_treatment_chain(
    const AudioTreatmentChain& chain, PcmBuffer buffer,
    const std::function<void(TreatmentKind)>& on_stage);

// Noise suppression of each channel in turn (48 kHz only), gated. A buffer
// without channels or without one whole frame comes back as it is.
[[nodiscard]] std::expected<PcmBuffer, std::string> run_cleanup_stage(
    const PcmBuffer& buffer, std::span<const SpeechInterval> speech, const GateParams& params,
    std::optional<float> attenuation_limit_db);

// Dereverberation with the reverberation time estimated from the buffer, gated.
[[nodiscard]] std::expected<PcmBuffer, std::string> run_room_echo_stage(
    const PcmBuffer& buffer, std::span<const SpeechInterval> speech);

// ---- The audition ---------------------------------------------------------------------

// Why one side of an audition could not be treated; ipc gives it the code.
enum class AuditionFailureCode : uint8_t { InvalidCommand, ExportFailed };

struct AuditionFailure {
  AuditionFailureCode code = AuditionFailureCode::ExportFailed;
  std::string text;
  bool operator==(const AuditionFailure&) const = default;
};

// The chain of one side over an excerpt with the given speech intervals: its
// cleanup and room echo (refused without speech intervals), and its loudness
// target only when the caller holds a measurement.
[[nodiscard]] std::expected<AudioTreatmentChain, AuditionFailure> build_audition_chain(
    std::span<const SpeechInterval> excerpt_speech,
    const std::optional<LoudnessReading>& measurement, const AuditionTreatment& treatment);

// The treated excerpt, with the report of its loudness stage when it has one.
[[nodiscard]] std::expected<TreatedAudio, AuditionFailure> treat_audition_excerpt(
    const AudioTreatmentChain& chain, PcmBuffer excerpt);

// "level matching failed: {}".
AuditionFailure level_matching_failed(std::string_view cause);

}  // namespace vc
