/*
 * Runs one transcription from media file to timed words. run_transcription decodes the audio into
 * a feed, settles the language, finds the library for the model and then takes one of two roads:
 * whisper models are driven token by token, the others through a session. Both roads give the same
 * kind of words and can add speakers. Samples are a view into the feed, which therefore has to
 * outlive the recognition. Cancellation and a language the model does not cover are outcomes, not
 * errors.
 */
#include "core/transcribe/transcription_job.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/base/utf8.h"
#include "core/edit/text_keys.h"
#include "core/transcribe/backend_selection.h"
#include "core/transcribe/language_choice.h"
#include "core/transcribe/pcm_feed.h"

namespace vc {
namespace {

TranscriptionJobError job_error(TranscribeError error) {
  return TranscriptionJobError{std::move(error)};
}

void report(const TranscriptionReporter& reporter, float fraction) {
  if (reporter.progress) reporter.progress(fraction);
}

// Cuts ASCII blanks only, and gives an empty view for text that is all blanks.
std::string_view trim_token_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// Whisper counts time in hundredths of a second, so 150 means 1.5 s.
Rational centiseconds(int64_t value) {
  return rational_reduce(value, 100);
}

Rational milliseconds(int64_t value) {
  return rational_reduce(value, 1000);
}

// ---- the whisper road ----

struct WhisperContext {
  const SpeechLibrary& library;
  void* handle;
  // Frees the handle on every way out of run_whisper_road. An instance must not be copied, since
  // each copy would free the same handle, and the library has to outlive it.
  ~WhisperContext() { library.whisper_free(handle); }
};

// On success the caller owns the returned context and has to free it with whisper_free.
std::expected<void*, TranscribeError> open_whisper_context(const SpeechLibrary& library,
                                                           const std::filesystem::path& model_path,
                                                           int32_t dtw_heads) {
  const std::string& path = model_path.native();
  if (!is_valid_utf8(path)) return std::unexpected(load_failed("non-UTF8 path: " + path));
  // c_str() would end at an embedded NUL and name a different file, so such a path is refused.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(load_failed("invalid path: " + path));
  }
  SpeechContextParams* params = library.whisper_context_default_params_by_ref();
  library.crispasr_ctx_params_set_dtw(params, 1, dtw_heads, 0);
  params->flash_attn = 0;  // token-level DTW times need it off
  void* context = library.whisper_init_from_file_with_params_by_ref(path.c_str(), params);
  // The params are released before the result is looked at, so a failed load does not leak them.
  library.whisper_free_context_params(params);
  if (context == nullptr) return std::unexpected(load_failed("failed to load model: " + path));
  return context;
}

std::expected<void*, TranscribeError> open_whisper_model(const SpeechLibrary& library,
                                                         ModelId model,
                                                         const std::filesystem::path& models_dir) {
  // The heads must belong to the loaded model, as the DTW word times are read from them; every
  // model but LargeV3Turbo gets the LargeV3 set.
  const int32_t heads = model == ModelId::LargeV3Turbo ? kLargeV3TurboDtwHeads : kLargeV3DtwHeads;
  auto context =
      open_whisper_context(library, models_dir / catalogue_entry(model).file_name, heads);
  if (context) {
    // A mismatch between the preferred and the detected backend is only printed; the loaded model
    // is still used.
    if (const auto line = backend_mismatch_line(preferred_gpu_backend(), detect_asr_backend())) {
      std::fprintf(stderr, "%s\n", line->c_str());
    }
  }
  return context;
}

std::expected<void, TranscribeError> run_whisper_full(const SpeechLibrary& library, void* context,
                                                      std::span<const float> samples,
                                                      const std::optional<std::string>& language) {
  // A language with a NUL inside would be cut short as a C string. The detail gives the NUL's
  // position, so a NUL after two letters reads "language: 2".
  if (language && language->find('\0') != std::string::npos) {
    return std::unexpected(recognition_failed(fmt::format("language: {}", language->find('\0'))));
  }
  void* params = library.whisper_full_default_params_by_ref(0);
  // The pointer refers to the caller's string, which lives until whisper_full_by_ref has returned.
  library.crispasr_params_set_language(params, language ? language->c_str() : nullptr);
  library.crispasr_params_set_translate(params, 0);
  library.crispasr_params_set_print_special(params, 0);
  library.crispasr_params_set_print_progress(params, 0);
  library.crispasr_params_set_print_realtime(params, 0);
  library.crispasr_params_set_print_timestamps(params, 0);
  // collect_whisper_words reads the t0 and t1 of each token, which whisper fills in only with this
  // switched on.
  library.crispasr_params_set_token_timestamps(params, 1);
  // The sample count is passed as int32_t, so longer input is clipped to 2147483647 samples, about
  // 37 hours at 16 kHz, instead of wrapping to a negative count.
  const int32_t rc = library.whisper_full_by_ref(
      context, params, samples.data(),
      static_cast<int32_t>(std::min<size_t>(samples.size(), std::numeric_limits<int32_t>::max())));
  // Freed before rc is tested, so both outcomes release the params.
  library.whisper_free_params(params);
  if (rc != 0)
    return std::unexpected(
        recognition_failed(fmt::format("transcription failed (error code {})", rc)));
  return {};
}

// ---- the session road ----

std::expected<std::vector<RecognizedWord>, TranscribeError> transcribe_session_words(
    AsrSession& session, std::span<const float> samples, uint32_t sample_rate,
    const std::optional<std::string>& language, const std::optional<std::string>& hotwords,
    float hotword_weight, const SessionProgress& progress) {
  // Hotwords have to be set before transcribe_chunked. Blank ones are not sent at all, and a
  // failure to set them ends the run.
  if (hotwords) {
    const std::string_view trimmed = trim_white_space(*hotwords);
    if (!trimmed.empty()) {
      // Only the parakeet backend gets the marked form from normalize_hotwords; others get the
      // trimmed text as it is.
      const std::string text = equals_ignoring_ascii_case(session.backend(), "parakeet")
                                   ? normalize_hotwords(trimmed)
                                   : std::string(trimmed);
      if (auto set = session.set_hotwords(text, hotword_weight); !set) {
        return std::unexpected(set.error());
      }
    }
  }
  auto segments = session.transcribe_chunked(samples, language, progress);
  if (!segments) return std::unexpected(segments.error());
  std::vector<RecognizedWord> words;
  for (SessionSegment& segment : *segments) {
    for (SessionWord& word : segment.words) {
      const std::string_view text = trim_white_space(word.text);
      if (text.empty()) continue;
      // A time that is not finite or far out of range fails the whole run instead of dropping the
      // one word.
      auto timed = timed_word_from_seconds(std::string(text), word.start, word.end);
      if (!timed) return std::unexpected(timed.error());
      words.push_back(std::move(*timed));
    }
  }
  RefineParams params;
  params.sample_rate = sample_rate;
  // Adjusts the words in place. The sample rate must be that of these samples, since the word
  // times are turned into sample positions with it.
  refine_word_bounds_by_energy(words, samples, params);
  return words;
}

constexpr float kHotwordWeight = 2.0f;

std::expected<std::vector<RecognizedWord>, TranscribeError> run_session_road(
    const TranscriptionPlan& plan, const SpeechLibrary& library, std::span<const float> samples,
    uint32_t sample_rate, const std::optional<std::string>& language,
    const TranscriptionReporter& reporter) {
  auto session = open_asr_session(library, model_file_path(plan.models_dir, plan.model));
  if (!session) return std::unexpected(session.error());
  // Has to come before the recognition starts, so that the session knows the cancel flag while it
  // runs.
  session->stop_on(plan.cancel);
  // Without speakers the session reports its own steps and reporter.progress is not called. With
  // speakers the session gets no callback; 0 is reported before the recognition and 1 only after
  // the speakers are assigned, so the bar does not look full while that work is left.
  if (!plan.diarize) {
    return transcribe_session_words(*session, samples, sample_rate, language, plan.hotwords,
                                    kHotwordWeight, reporter.session_progress);
  }
  report(reporter, 0.0f);
  auto words = transcribe_session_words(*session, samples, sample_rate, language, plan.hotwords,
                                        kHotwordWeight, nullptr);
  if (!words) return words;
  const DiarizeRequest request{true, plan.speaker_count};
  if (auto assigned =
          assign_speakers(*words, samples, speaker_model_path(plan.models_dir, request));
      !assigned) {
    return std::unexpected(assigned.error());
  }
  report(reporter, 1.0f);
  return words;
}

std::expected<std::vector<RecognizedWord>, TranscribeError> run_whisper_road(
    const TranscriptionPlan& plan, const SpeechLibrary& library, std::span<const float> samples,
    const std::optional<std::string>& language, const TranscriptionReporter& reporter) {
  auto handle = open_whisper_model(library, plan.model, plan.models_dir);
  if (!handle) return std::unexpected(handle.error());
  // Takes ownership of the handle, so the early returns below need no cleanup of their own.
  const WhisperContext context{library, *handle};
  report(reporter, 0.0f);
  if (auto run = run_whisper_full(library, context.handle, samples, language); !run) {
    return std::unexpected(run.error());
  }
  // Reads the results held in the context, so it must follow a successful run and come before the
  // context is freed.
  auto words = collect_whisper_words(library, context.handle);
  if (!words) return words;
  // Reported as soon as the words are collected; on this road assigning speakers comes after it
  // and can still fail.
  report(reporter, 1.0f);
  if (plan.diarize) {
    const DiarizeRequest request{true, plan.speaker_count};
    if (auto assigned =
            assign_speakers(*words, samples, speaker_model_path(plan.models_dir, request));
        !assigned) {
      return std::unexpected(assigned.error());
    }
  }
  return words;
}

}  // namespace

std::expected<TranscriptionOutcome, TranscriptionJobError> run_transcription(
    TranscriptionPlan plan, const TranscriptionReporter& reporter) {
  // The language-identification and speaker-embedding models recognise no
  // words; opening them as recognisers gives a failure or garbage.
  if (catalogue_entry(plan.model).role != ModelRole::Recogniser) {
    return std::unexpected(job_error(
        load_failed(fmt::format("model '{}' cannot transcribe", model_wire_id(plan.model)))));
  }
  ScanSink sink = new_scan_sink(0, plan.cancel, nullptr);
  sink.heartbeat = plan.heartbeat;
  if (plan.read_ticket) sink = attach_read_ticket(std::move(sink), std::move(*plan.read_ticket));
  // Moving out of an optional leaves it engaged, so the reset is what makes the plan hold no
  // ticket.
  plan.read_ticket.reset();
  auto feed = load_audio_for_transcription(plan.media_path, plan.decode_spec, sink);
  if (!feed) {
    // The feed's error is a variant of its own; the visit wraps whichever cause it holds in the
    // job's variant.
    return std::unexpected(
        std::visit([](const auto& cause) { return TranscriptionJobError{cause}; }, feed.error()));
  }
  const auto cancelled = [&plan] { return plan.cancel && plan.cancel->load(); };
  // The first look at the flag after decoding, before any time goes into language detection or
  // loading a model.
  if (cancelled()) return TranscriptionCancelled{};
  const std::span<const float> samples = feed->samples();

  const ChosenLanguage chosen =
      resolve_transcription_language(plan.language, samples, plan.models_dir);
  // The check needs a detected language, so it is skipped when none was detected. A gap is
  // returned as an outcome, before any library or model is opened.
  if (plan.coverage_check && chosen.detected) {
    if (auto gap = check_language_coverage(plan.model, chosen.detected)) return *gap;
  }

  auto library = speech_library_for(plan.model);
  if (!library) return std::unexpected(job_error(library.error()));
  auto words = catalogue_entry(plan.model).family == ModelFamily::Whisper
                   ? run_whisper_road(plan, **library, samples, chosen.language, reporter)
                   : run_session_road(plan, **library, samples, feed->sample_rate(),
                                      chosen.language, reporter);
  if (!words) return std::unexpected(job_error(words.error()));
  // The whisper road does not look at the cancel flag, so a cancel during it takes effect here:
  // the finished words are dropped.
  if (cancelled()) return TranscriptionCancelled{};
  return TranscribedWords{std::move(*words), chosen.detected, samples.size(), feed->sample_rate()};
}

// Turns step counts into a fraction: step 3 of 4 emits 0.75 and step 5 of 4 is held at 1. A total
// of zero or less emits nothing, which also avoids the division by zero.
SessionProgress forward_session_progress(std::function<void(float)> emit_progress) {
  return [emit = std::move(emit_progress)](int32_t step, int32_t total) {
    if (total <= 0 || !emit) return;
    emit(std::clamp(static_cast<float>(step) / static_cast<float>(total), 0.0f, 1.0f));
  };
}

std::expected<TranscriptionOutcome, TranscriptionJobError> run_transcription_app_events(
    TranscriptionPlan plan, std::function<void(float)> emit_progress) {
  // The one callback serves both reports, so a session without speakers shows its steps and the
  // other runs show 0 and 1.
  TranscriptionReporter reporter{emit_progress, forward_session_progress(emit_progress)};
  return run_transcription(std::move(plan), reporter);
}

std::expected<TranscriptionOutcome, TranscriptionJobError> run_transcription_callback(
    TranscriptionPlan plan, std::function<void(float)> progress) {
  // With no session progress, a session run without speakers makes no progress call at all.
  return run_transcription(std::move(plan), TranscriptionReporter{std::move(progress), nullptr});
}

// ---- the pieces ----

std::expected<std::vector<RecognizedWord>, TranscribeError> collect_whisper_words(
    const SpeechLibrary& library, void* context) {
  // The word being put together from tokens, with times in hundredths of a second. It is kept
  // across segments, so a segment whose first token has no leading space goes on with the last
  // word of the one before.
  struct Building {
    std::string bytes;
    int64_t start = 0;
    int64_t end = 0;
    bool open = false;
  } word;
  std::vector<RecognizedWord> words;
  const auto finish = [&]() -> std::expected<void, TranscribeError> {
    if (!word.open) return {};
    word.open = false;
    // UTF-8 is repaired only on the joined bytes, because one character can be split over two
    // tokens and each half alone would look broken.
    const std::string text(trim_white_space(replace_ill_formed_utf8(word.bytes)));
    if (text.empty()) return {};
    if (word.start < 0) {
      return std::unexpected(TranscribeError{TranscribeErrorKind::InvalidWordSpan,
                                             fmt::format("start {}cs: negative", word.start)});
    }
    words.push_back({text, std::nullopt, centiseconds(word.start),
                     centiseconds(std::max(word.end, word.start))});
    return {};
  };

  const int32_t eot = library.whisper_token_eot(context);
  const int32_t segments = library.whisper_full_n_segments(context);
  for (int32_t segment = 0; segment < segments; ++segment) {
    const int32_t tokens = library.whisper_full_n_tokens(context, segment);
    for (int32_t token = 0; token < tokens; ++token) {
      const SpeechTokenData data = library.whisper_full_get_token_data(context, segment, token);
      const char* raw = library.whisper_full_get_token_text(context, segment, token);
      // Ids from the end-of-text token upward are whisper's special and timestamp tokens, which
      // hold no spoken text.
      if (data.id >= eot || raw == nullptr || *raw == '\0') continue;
      const std::string_view text = trim_token_space(raw);
      if (text.empty()) continue;
      const int64_t start = data.t0 >= 1 ? data.t0 : 0;
      const int64_t end = std::max(data.t1, start);
      // The DTW time is used as the start when it lies within the token's span. With t0 100 and t1
      // 130, a t_dtw of 115 gives 115, -1 gives 100 and 140 gives 130.
      int64_t time = data.t_dtw;
      if (time < 0 || time < data.t0 || time < start) time = start;
      if (time > end) time = end;
      // A leading space marks a new word, so " hel" followed by "lo" makes "hello". It has to be
      // tested on the raw text, as the trimmed one has lost the space. The very first token opens
      // a word even without a space.
      if (raw[0] == ' ' || !word.open) {
        if (auto done = finish(); !done) return std::unexpected(done.error());
        word = {std::string(text), time, end, true};
      } else {
        word.bytes += text;
        // The end only grows, so a later token with an earlier end cannot shorten the word.
        word.end = std::max(word.end, end);
      }
    }
  }
  // Words are closed by the token that starts the next one, so the last word has to be closed
  // here.
  if (auto done = finish(); !done) return std::unexpected(done.error());
  return words;
}

// Puts the marker before each blank-separated token and joins the tokens of a phrase without
// blanks. With _ standing for the marker, "new york, paris" becomes "_new_york,_paris". Tokens
// that already start with the marker keep just that one, and empty phrases vanish with their
// commas.
std::string normalize_hotwords(std::string_view text) {
  static constexpr std::string_view kMarker = "\u2581";
  std::string out;
  size_t begin = 0;
  // After a trailing comma begin equals the size, where substr still gives a valid empty piece;
  // the last piece then moves begin past the size and ends the loop.
  while (begin <= text.size()) {
    size_t comma = text.find(',', begin);
    if (comma == std::string_view::npos) comma = text.size();
    std::string piece;
    for (const std::string_view token : split_white_space(text.substr(begin, comma - begin))) {
      if (!token.starts_with(kMarker)) piece += kMarker;
      piece += token;
    }
    if (!piece.empty()) {
      if (!out.empty()) out += ',';
      out += piece;
    }
    begin = comma + 1;
  }
  return out;
}

namespace {

// Just below the int64_t limit of about 9.22e18, so the cast in whole_milliseconds cannot
// overflow.
constexpr double kMaxMilliseconds = 9.2e18;

std::expected<int64_t, TranscribeError> whole_milliseconds(std::string_view bound, double seconds) {
  const double ms = std::round(seconds * 1000.0);
  // NaN and infinity have to be caught here too, since casting them to an integer is undefined.
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxMilliseconds) {
    return std::unexpected(TranscribeError{TranscribeErrorKind::InvalidWordSpan,
                                           fmt::format("{} {}ms: out of range", bound, ms)});
  }
  return static_cast<int64_t>(ms);
}

}  // namespace

std::expected<RecognizedWord, TranscribeError> timed_word_from_seconds(std::string text,
                                                                       double start, double end) {
  auto start_ms = whole_milliseconds("start", start);
  if (!start_ms) return std::unexpected(start_ms.error());
  auto end_ms = whole_milliseconds("end", end);
  if (!end_ms) return std::unexpected(end_ms.error());
  // The bounds are clamped so that 0 <= start <= end: -0.02 to 0.5 s becomes 0 to 0.5 s, and 2.0
  // to 1.5 s becomes an empty span at 2.0 s.
  const int64_t first = std::max<int64_t>(*start_ms, 0);
  const int64_t last = std::max(*end_ms, first);
  return RecognizedWord{std::move(text), std::nullopt, milliseconds(first), milliseconds(last)};
}

namespace {

// round(t × r), at least 0, saturating.
uint64_t sample_index(double seconds, uint32_t rate) {
  const double index = std::round(seconds * rate);
  // Written as a negation so that NaN gives 0 as well.
  if (!(index > 0)) return 0;
  // Tested before the cast, because a double of 2^64 (about 1.84e19) or more does not fit.
  if (index >= 1.8e19) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(index);
}

int64_t samples_to_ms(uint64_t samples, uint32_t rate) {
  return std::llround(static_cast<double>(samples) / rate * 1000.0);
}

// The window must not be empty, or the mean would divide by zero; the caller's loop gives at least
// one sample.
double window_rms(std::span<const float> window) {
  double sum = 0;
  for (const float sample : window) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(window.size()));
}

}  // namespace

// Moves each word's bounds inward to where its sound is: it measures the RMS of short windows over
// the word, finds the first and last loud ones and trims what lies outside, less some padding.
// Bounds never move outward, and a word is left as it is when it is too quiet or the gain is below
// the minimum trim.
void refine_word_bounds_by_energy(std::span<RecognizedWord> words, std::span<const float> samples,
                                  const RefineParams& params) {
  const uint32_t rate = params.sample_rate;
  const uint64_t n = samples.size();
  // The last condition makes the window at least one sample long; with a window of zero the
  // measuring loop below would never advance.
  if (rate == 0 || params.window_ms == 0 || n == 0 ||
      static_cast<uint64_t>(rate) * params.window_ms < 1000) {
    return;
  }
  const uint64_t window = static_cast<uint64_t>(rate) * params.window_ms / 1000;
  const auto ms_samples = [&](uint32_t ms) { return static_cast<uint64_t>(rate) * ms / 1000; };
  std::vector<double> levels;
  for (RecognizedWord& word : words) {
    const double start = rational_to_double(word.start);
    const double end = rational_to_double(word.end);
    const uint64_t s0 = sample_index(start, rate);
    const uint64_t e = std::min(sample_index(end, rate), n);
    const uint64_t s = std::min(s0, n);
    // Skips words with no samples, such as an empty span or a start past the end of the audio.
    // Beyond this point s equals s0 and at least one window exists, so max_element has something
    // to point to.
    if (s0 >= e) continue;

    levels.clear();
    for (uint64_t at = s; at < e; at += window) {
      levels.push_back(window_rms(samples.subspan(at, std::min(window, e - at))));
    }
    const double peak = *std::max_element(levels.begin(), levels.end());
    if (peak < params.min_peak) continue;
    // The threshold is relative to the word's own peak, so soft and loud words are treated alike.
    // With a fraction of at most 1 the loudest window passes, and both searches below find one.
    const double threshold = params.threshold_fraction * peak;
    const auto loud = [&](double level) { return level >= threshold; };
    const auto first =
        static_cast<uint64_t>(std::find_if(levels.begin(), levels.end(), loud) - levels.begin());
    // Turns the distance from the back into an index: with 10 windows and 2 quiet ones at the end,
    // 10 - 1 - 2 gives 7.
    const auto last = static_cast<uint64_t>(
        levels.size() - 1 -
        static_cast<size_t>(std::find_if(levels.rbegin(), levels.rend(), loud) - levels.rbegin()));

    const double start_ms = start * 1000.0;
    double end_ms = end * 1000.0;
    bool changed = false;
    Rational new_start = word.start;
    Rational new_end = word.end;

    // The end goes after the last loud window plus padding, but no further than e unless the
    // minimum length demands it. Say s is 16000 at 16 kHz with 160-sample windows, last is 29 and
    // the pad is 20 ms: 16000 + 30 * 160 + 320 = 21120, or 1320 ms.
    const uint64_t end_candidate =
        std::max(s + ms_samples(params.min_word_ms),
                 std::min(e, s + (last + 1) * window + ms_samples(params.end_pad_ms)));
    const int64_t end_candidate_ms = samples_to_ms(end_candidate, rate);
    // Accepted only inside the old span and when it trims enough, so a candidate pushed past the
    // old end by the minimum length is ignored.
    if (static_cast<double>(end_candidate_ms) > start_ms &&
        static_cast<double>(end_candidate_ms) < end_ms &&
        end_ms - static_cast<double>(end_candidate_ms) >= params.min_end_trim_ms) {
      new_end = milliseconds(end_candidate_ms);
      // The start is worked out against the new end, so the end has to be settled first.
      end_ms = static_cast<double>(end_candidate_ms);
      changed = true;
    }

    // Positions are unsigned, so a plain subtraction near the start of the audio would wrap to a
    // huge value; this one stops at 0.
    const auto less_clamped = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
    const uint64_t end_index = std::max(sample_index(end_ms / 1000.0, rate), s);
    // The earlier of two positions: the first loud window less its padding, and the latest start
    // that still leaves the minimum length before the end. With s 16000, first 5, 160-sample
    // windows and a 20 ms pad, the former is 16000 + 800 - 320 = 16480, or 1030 ms.
    const uint64_t start_candidate =
        std::min(less_clamped(s + first * window, ms_samples(params.start_pad_ms)),
                 less_clamped(end_index, ms_samples(params.min_word_ms)));
    const int64_t start_candidate_ms = samples_to_ms(start_candidate, rate);
    if (static_cast<double>(start_candidate_ms) > start_ms &&
        static_cast<double>(start_candidate_ms) < end_ms &&
        static_cast<double>(start_candidate_ms) - start_ms >= params.min_start_trim_ms) {
      new_start = milliseconds(start_candidate_ms);
      changed = true;
    }
    // Both bounds are written together, and only if they are still in order.
    if (changed && !(new_end < new_start)) {
      word.start = new_start;
      word.end = new_end;
    }
  }
}

}  // namespace vc
