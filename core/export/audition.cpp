/*
 * Builds short WAV clips for listening, above all a pair that plays one excerpt under two
 * treatments. build_audition_clip gets the loudness analysis, chooses and cuts a window of the
 * programme, renders it once, treats it for each side and evens out the levels where both sides
 * share a loudness target. The pair leaves as base64 WAV text together with the analysis.
 * build_audition_wav is a separate path that joins snippets of a source into one mono clip. Both
 * write their WAV bytes with encode_wav_pcm16.
 */
#include "core/export/audition.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/base/base64.h"
#include "core/media/audio_excerpt.h"
#include "core/media/index_cache.h"
#include "core/playback/render_plan_audio.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
constexpr size_t kWavHeaderBytes = 44;
constexpr int64_t kMicrosPerSecond = 1'000'000;

void put_text(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Writes the low byte first whatever the host's byte order: 44100 in four bytes becomes 44 AC 00
// 00.
void put_little_endian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

int16_t pcm16_sample(float x) {
  // NaN has to go first: clamp would let it through, and converting it to an integer is undefined.
  if (std::isnan(x)) return 0;
  // Rounds to the nearest step, halves away from zero: 0.5 scales to 16383.5 and becomes 16384.
  const double scaled = std::round(std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// The milliseconds of the spans inside [start, start + W): from the first span
// that ends after start, while the spans begin before its end.
int64_t coverage(std::span<const MillisSpan> spans, int64_t start) {
  const int64_t end = start + kAuditionWindowMs;
  // The binary search needs spans sorted by their end, and the loop below stops at the first late
  // start, so starts must ascend too. Spans that overlap would be counted twice.
  auto span = std::ranges::upper_bound(spans, start, {}, &MillisSpan::end_ms);
  int64_t covered = 0;
  for (; span != spans.end() && span->start_ms < end; ++span) {
    // The floor of 0 keeps a span that ends before it starts from lowering the sum.
    covered += std::max<int64_t>(0, std::min(span->end_ms, end) - std::max(span->start_ms, start));
  }
  return covered;
}

// Below this gain the louder side is scaled: 1 - 2^-25, the step under 1 of
// the float the gain is applied as.
constexpr double kLevelMatchGainLimit = 0.9999999701976776;

AuditionFailure empty_programme() {
  return {AuditionFailureCode::InvalidCommand, "the programme is empty: there is nothing to play"};
}

// The loudness the analysis read, when the job measured or reused one.
std::expected<std::optional<KeyedAudioAnalysis>, AuditionError> audition_analysis(
    const AuditionLoudnessSource& source, ScanSink& sink) {
  // A known analysis is returned without measuring, a job is measured now, and with neither the
  // call succeeds with no analysis.
  if (const auto* known = std::get_if<KeyedAudioAnalysis>(&source)) return *known;
  const auto* job = std::get_if<AudioAnalysisJob>(&source);
  if (!job) return std::nullopt;
  auto measured = analyze_audio(*job, sink);
  if (!measured) return std::unexpected(AuditionError{std::move(measured.error())});
  // The job's key stays with the measurement, and build_audition_clip hands both back in its
  // result.
  return KeyedAudioAnalysis{job->key, std::move(*measured)};
}

// The window of the programme as a plan of its own.
std::expected<RenderPlan, AuditionError> cut_excerpt(const RenderPlan& programme,
                                                     const MillisSpan& window) {
  if (window.start_ms >= window.end_ms) return std::unexpected(AuditionError{empty_programme()});
  // Milliseconds become exact fractions of a second. A bad start is reported as the rational error
  // itself, while a bad end or a failed cut is wrapped as ExportFailed.
  auto start = rational_from_parts(window.start_ms, 1000);
  if (!start) return std::unexpected(AuditionError{start.error()});
  const auto cut_failed = [](const RationalError& error) {
    return AuditionError{
        AuditionFailure{AuditionFailureCode::ExportFailed,
                        std::string("could not cut the excerpt: ") + rational_error_text(error)}};
  };
  auto end = rational_from_parts(window.end_ms, 1000);
  if (!end) return std::unexpected(cut_failed(end.error()));
  auto excerpt = plan_program_segments(programme, OutputRange{*start, *end});
  if (!excerpt) return std::unexpected(cut_failed(excerpt.error()));
  // A window past the programme's end holds nothing to play.
  if (!*excerpt) return std::unexpected(AuditionError{empty_programme()});
  return std::move(**excerpt);
}

struct TreatedPair {
  TreatedAudio a;
  TreatedAudio b;
};

// Cleanup, then loudness, of each side; a cleanup both sides share runs once.
std::expected<TreatedPair, AuditionError> treat_both_sides(
    const AuditionPlan& plan, const std::optional<LoudnessReading>& reading, PcmBuffer excerpt,
    ScanSink& sink) {
  // Stands in when the plan has no speech spans; it is a named local because the reference below
  // must stay valid for the whole function.
  const std::vector<SpeechInterval> none;
  const std::vector<SpeechInterval>& speech = plan.speech_spans ? *plan.speech_spans : none;
  // Both chains are built before any audio is treated, so a treatment that cannot be built fails
  // before the costly work.
  auto chain_a = build_audition_chain(speech, reading, plan.a);
  if (!chain_a) return std::unexpected(AuditionError{std::move(chain_a.error())});
  auto chain_b = build_audition_chain(speech, reading, plan.b);
  if (!chain_b) return std::unexpected(AuditionError{std::move(chain_b.error())});
  const auto [cleanup_a, loudness_a] = split_treatment_chain(*chain_a, TreatmentKind::Loudness);
  const auto [cleanup_b, loudness_b] = split_treatment_chain(*chain_b, TreatmentKind::Loudness);

  // Passed without a move, because the other side may still need the untreated excerpt.
  auto cleaned_a = treat_audition_excerpt(cleanup_a, excerpt);
  if (!cleaned_a) return std::unexpected(AuditionError{std::move(cleaned_a.error())});
  // When both cleanups have the same stage kinds, the first result is copied instead of computed
  // again. The copy must be made before the buffer is moved into the loudness stage below.
  std::expected<TreatedAudio, AuditionFailure> cleaned_b =
      treatment_stage_kinds(cleanup_a) == treatment_stage_kinds(cleanup_b)
          ? *cleaned_a
          : treat_audition_excerpt(cleanup_b, std::move(excerpt));
  if (!cleaned_b) return std::unexpected(AuditionError{std::move(cleaned_b.error())});
  // Cleanup can take long, so a cancel request is looked at again before the loudness stages
  // start.
  if (scan_cancelled(sink)) return std::unexpected(AuditionError{Cancelled{}});

  auto treated_a = treat_audition_excerpt(loudness_a, std::move(cleaned_a->buffer));
  if (!treated_a) return std::unexpected(AuditionError{std::move(treated_a.error())});
  auto treated_b = treat_audition_excerpt(loudness_b, std::move(cleaned_b->buffer));
  if (!treated_b) return std::unexpected(AuditionError{std::move(treated_b.error())});
  return TreatedPair{std::move(*treated_a), std::move(*treated_b)};
}

std::string wav_base64(const PcmBuffer& buffer) {
  return base64_encode(encode_wav_pcm16(buffer.sample_rate, buffer.channels, buffer.samples));
}

// A negative time would wrap to a huge number in the cast, so it becomes 0.
uint64_t unsigned_ms(int64_t ms) {
  return static_cast<uint64_t>(std::max<int64_t>(ms, 0));
}

}  // namespace

std::vector<uint8_t> encode_wav_pcm16(uint32_t sample_rate, uint16_t channels,
                                      std::span<const float> samples) {
  // Zero channels are written as mono, which keeps the block size and byte rate from being 0.
  const uint16_t written_channels = channels < 2 ? 1 : channels;
  const auto block_align = static_cast<uint16_t>(written_channels * 2);
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(kWavHeaderBytes + samples.size() * 2);
  put_text(out, "RIFF");
  // The RIFF size leaves out its own 8 leading bytes, hence 36 of the 44 header bytes plus the
  // data.
  put_little_endian(out, data_bytes + 36, 4);
  put_text(out, "WAVEfmt ");
  put_little_endian(out, 16, 4);  // format chunk size
  put_little_endian(out, 1, 2);   // integer PCM
  put_little_endian(out, written_channels, 2);
  put_little_endian(out, sample_rate, 4);
  // For example, 48000 Hz in stereo is 48000 * 4 = 192000 bytes per second.
  put_little_endian(out, sample_rate * block_align, 4);  // byte rate
  put_little_endian(out, block_align, 2);
  put_little_endian(out, 16, 2);  // bits per sample
  put_text(out, "data");
  put_little_endian(out, data_bytes, 4);
  // The cast to unsigned keeps the two's complement bits, so -1 is written as FF FF.
  for (const float x : samples) put_little_endian(out, static_cast<uint16_t>(pcm16_sample(x)), 2);
  return out;
}

MillisSpan choose_audition_window(std::span<const MillisSpan> spans, int64_t duration_ms) {
  // A programme no longer than the window is played whole, and a negative duration gives an empty
  // span. Past this line slack is above 0, so the clamps below have ordered bounds.
  if (duration_ms <= kAuditionWindowMs) return {0, std::max<int64_t>(duration_ms, 0)};
  const int64_t slack = duration_ms - kAuditionWindowMs;
  const int64_t centre = slack / 2;
  struct Candidate {
    int64_t covered;
    int64_t distance;
    int64_t start;
  };
  // The centred window is the one to beat, and it is the result when there are no spans.
  Candidate best{coverage(spans, centre), 0, centre};
  const auto consider = [&](int64_t start) {
    const Candidate candidate{coverage(spans, start),
                              start > centre ? start - centre : centre - start, start};
    // More coverage wins, then the start nearer to the centre, then the earlier start. With a
    // slack of 10000 the centre is 5000, so of starts 4000 and 6000 with equal coverage 4000 is
    // kept, in whichever order they come.
    if (candidate.covered > best.covered ||
        (candidate.covered == best.covered &&
         (candidate.distance < best.distance ||
          (candidate.distance == best.distance && candidate.start <= best.start)))) {
      best = candidate;
    }
  };
  // Sliding the window later stops gaining when its end passes a span's end and starts losing when
  // its start passes a span's start. Trying these two positions for each span is therefore enough,
  // without stepping through every millisecond.
  for (const MillisSpan& span : spans) {
    consider(std::clamp<int64_t>(span.start_ms, 0, slack));
    // Written so that an end near the 64-bit minimum cannot wrap.
    consider(span.end_ms <= kAuditionWindowMs ? 0
                                              : std::min(span.end_ms - kAuditionWindowMs, slack));
  }
  return {best.start, best.start + kAuditionWindowMs};
}

std::expected<AuditionClip, AudioRangeError> build_audition_wav(const std::filesystem::path& path,
                                                                uint32_t stream_index) {
  std::expected<SharedMediaIndex, MediaIndexError> index = get_or_build_media_index(path);
  if (!index) return std::unexpected(AudioRangeError{std::move(index.error())});
  std::expected<std::vector<AudioSnippet>, AudioRangeError> snippets =
      read_audio_excerpt(path, **index, rational_to_micros((*index)->duration),
                         AudioDecodeSpec{stream_index, kAuditionClipRate, 1});
  if (!snippets) return std::unexpected(std::move(snippets.error()));
  AuditionClip clip{{}, kAuditionClipRate, {}};
  size_t total = 0;
  for (const AudioSnippet& snippet : *snippets) total += snippet.samples.size();
  std::vector<float> joined;
  joined.reserve(total);
  // The snippets are joined without gaps, so each window records where its samples began in the
  // source and how long they last. Multiplying before dividing keeps fractions of a second in the
  // length.
  for (const AudioSnippet& snippet : *snippets) {
    joined.insert(joined.end(), snippet.samples.begin(), snippet.samples.end());
    clip.windows.push_back({snippet.start_micros, static_cast<int64_t>(snippet.samples.size()) *
                                                      kMicrosPerSecond / kAuditionClipRate});
  }
  clip.wav = encode_wav_pcm16(kAuditionClipRate, 1, joined);
  return clip;
}

bool same_loudness_target(const AuditionTreatment& a, const AuditionTreatment& b) {
  return a.loudness == b.loudness;
}

// Turns the louder buffer down to the quieter one and never raises a level, so matching cannot
// cause clipping. True means that the two are now level, even if no sample had to change; false
// means that they could not be compared and both are untouched.
std::expected<bool, LoudnessGraphError> level_match_pair(PcmBuffer& a, PcmBuffer& b,
                                                         const LoudnessMeter& measure) {
  auto la = measure(a);
  if (!la) return std::unexpected(std::move(la.error()));
  auto lb = measure(b);
  if (!lb) return std::unexpected(std::move(lb.error()));
  const double loudness_a = la->integrated_lufs;
  const double loudness_b = lb->integrated_lufs;
  // Digital silence measures as minus infinity, and the gain worked out from it would be useless.
  // Very quiet sides are left alone too.
  if (!(std::isfinite(loudness_a) && std::isfinite(loudness_b) &&
        loudness_a > kQuietestRaisedLufs && loudness_b > kQuietestRaisedLufs)) {
    return false;
  }
  // The difference in LU as a linear factor: -16 against -22 LUFS gives 10^(-6/20), about 0.501.
  // Equal loudness gives 1, which the limit below skips so that the samples stay exactly as they
  // were.
  const double gain = std::pow(10.0, -std::abs(loudness_a - loudness_b) / 20.0);
  if (gain < kLevelMatchGainLimit) {
    const auto factor = static_cast<float>(gain);
    for (float& sample : (loudness_a > loudness_b ? a : b).samples) sample *= factor;
  }
  return true;
}

std::expected<AuditionResult, AuditionError> build_audition_clip(const AuditionPlan& plan,
                                                                 ScanSink& sink) {
  // Comes first because the treatment chains of both sides are built from its loudness reading.
  auto analysis = audition_analysis(plan.loudness, sink);
  if (!analysis) return std::unexpected(std::move(analysis.error()));
  const std::optional<LoudnessReading> reading =
      *analysis ? (*analysis)->analysis.loudness : std::nullopt;

  // Holds the fallback plan over the whole source, so that the reference to the programme below
  // stays valid to the end of the function.
  std::optional<RenderPlan> whole;
  if (!plan.programme) {
    auto index = get_or_build_media_index(plan.source);
    if (!index) return std::unexpected(AuditionError{std::move(index.error())});
    whole = whole_source_plan((*index)->duration);
  }
  const RenderPlan& programme = plan.programme ? *plan.programme : *whole;
  // Without a window in the plan no spans are given, so the choice falls on the middle of the
  // programme, or on all of it when it is short.
  const MillisSpan window =
      plan.window
          ? *plan.window
          : choose_audition_window({}, rational_to_micros(programme.output_duration) / 1000);
  auto excerpt_plan = cut_excerpt(programme, window);
  if (!excerpt_plan) return std::unexpected(std::move(excerpt_plan.error()));
  if (scan_cancelled(sink)) return std::unexpected(AuditionError{Cancelled{}});

  const std::optional<int64_t> stream =
      plan.stream_index ? std::optional<int64_t>(*plan.stream_index) : std::nullopt;
  auto excerpt =
      render_plan_audio(*excerpt_plan, plan.source, {stream, kAuditionRate, plan.channels});
  if (!excerpt) return std::unexpected(AuditionError{std::move(excerpt.error())});
  auto treated = treat_both_sides(plan, reading, std::move(*excerpt), sink);
  if (!treated) return std::unexpected(std::move(treated.error()));

  bool matched = false;
  // Sides with different loudness targets are meant to differ in level, so they are left unmatched
  // and the flag stays false.
  if (same_loudness_target(plan.a, plan.b)) {
    auto level = level_match_pair(treated->a.buffer, treated->b.buffer);
    if (!level) {
      return std::unexpected(
          AuditionError{level_matching_failed(loudness_graph_error_text(level.error()))});
    }
    matched = *level;
  }
  // A sink without a total reports no fraction, the last one included.
  sink.last_percent = 100;
  if (sink.progress && sink.total_micros > 0) sink.progress(1.0f);

  // The positions are those of the chosen window in the programme, not of the source. The loudness
  // entry comes from the second side if it has one, otherwise from the first.
  AuditionPair pair{unsigned_ms(window.start_ms),
                    unsigned_ms(window.end_ms),
                    kAuditionRate,
                    plan.channels,
                    wav_base64(treated->a.buffer),
                    wav_base64(treated->b.buffer),
                    matched,
                    treated->b.loudness ? treated->b.loudness : treated->a.loudness};
  return AuditionResult{std::move(pair), std::move(*analysis)};
}

}  // namespace vc
