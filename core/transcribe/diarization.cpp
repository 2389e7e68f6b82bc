/*
 * Gives words their speakers, either through the external speech library or, when that is not
 * loaded, through the built-in diarizer. A job decodes the media to samples, turns the word spans
 * into textless words, has them labelled and returns one optional speaker per span in the same
 * order. On the library path the words become time segments, the library writes a speaker into
 * each, and that speaker goes back to the words of the matching range. Cancellation travels as a
 * result of its own, apart from errors.
 */
#include "core/transcribe/diarization.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/base/utf8.h"
#include "core/transcribe/builtin_diarizer.h"
#include "core/transcribe/model_catalogue.h"
#include "core/transcribe/pcm_feed.h"
#include "core/transcribe/speech_library.h"

namespace vc {
namespace {

std::string diarize_code_text(int32_t code) {
  switch (code) {
    case 1:
      return "diarize model load failed (pyannote / foxnose embedder)";
    case -1:
      return "invalid arguments to crispasr_diarize_segments_abi";
    default:
      return fmt::format("crispasr_diarize_segments_abi returned {}", code);
  }
}

// Without the limit, a count above 2147483647 would turn negative in the cast.
int32_t clamp_to_i32(uint32_t value) {
  return static_cast<int32_t>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace

DiarizerOptions speaker_model_path(const std::filesystem::path& models_dir,
                                   const DiarizeRequest& request) {
  DiarizerOptions options;
  // A count of zero is treated as no count, leaving the defaults in place.
  if (request.speaker_count && *request.speaker_count > 0) {
    options.speaker_count = request.speaker_count;
    options.max_speakers = *request.speaker_count;
  }
  const std::filesystem::path model =
      models_dir / catalogue_entry(ModelId::WespeakerResnet34Lm).file_name;
  std::error_code error;
  // The choice and the path are set together, because identify_speakers refuses Foxnose without a
  // path. If the file is missing or cannot be checked, the default choice stays.
  if (std::filesystem::exists(model, error)) {
    options.wespeaker_model_path = model;
    options.choice = DiarizerChoice::Foxnose;
  }
  return options;
}

// Walks the words in time order and extends the last group while the gap is small enough, so the
// half-open ranges are never empty and cover every word once. A gap of exactly kGroupGapSeconds
// still joins, and so do overlapping words, whose gap is negative.
std::vector<std::pair<size_t, size_t>> group_words_for_diarization(
    std::span<const RecognizedWord> words) {
  std::vector<std::pair<size_t, size_t>> groups;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!groups.empty()) {
      const RecognizedWord& last = words[i - 1];
      // A word counts for at most kWordCountsForSeconds from its start, so one whose end stretches
      // across a pause does not hide that pause from the gap test.
      const double effective_end = std::min(rational_to_double(last.end),
                                            rational_to_double(last.start) + kWordCountsForSeconds);
      if (rational_to_double(words[i].start) - effective_end <= kGroupGapSeconds) {
        groups.back().second = i + 1;
        continue;
      }
    }
    groups.emplace_back(i, i + 1);
  }
  return groups;
}

// Each range must hold at least one word, since its last word is read at after - 1. The end is
// capped as in the grouping, and -1 stands for no speaker yet.
std::vector<DiarizeSegment> word_ranges_to_diarization_segments(
    std::span<const RecognizedWord> words, std::span<const std::pair<size_t, size_t>> ranges) {
  std::vector<DiarizeSegment> segments;
  segments.reserve(ranges.size());
  for (const auto& [first, after] : ranges) {
    const RecognizedWord& last = words[after - 1];
    segments.push_back({rational_to_double(words[first].start),
                        std::min(rational_to_double(last.end),
                                 rational_to_double(last.start) + kWordCountsForSeconds),
                        -1});
  }
  return segments;
}

// 2.654 s gives 265. NaN gives 0, and values too large for the result stop at its limits, because
// casting them would be undefined.
int64_t seconds_to_centiseconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double centi = std::round(seconds * 100.0);
  // This bound is 2 to the power 63, one more than the largest int64_t, which a double cannot hold
  // exactly; hence the comparison includes equality.
  if (centi >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (centi <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(centi);
}

namespace {

std::expected<bool, TranscribeError> assign_builtin_speakers(std::span<RecognizedWord> words,
                                                             std::span<const float> samples,
                                                             const DiarizerOptions& options,
                                                             const CancelFlag& cancel) {
  auto diarized = diarize_builtin(words, samples, options, cancel);
  if (!diarized) return std::unexpected(diarized.error());
  const auto* turns = std::get_if<std::vector<SpeakerTurn>>(&*diarized);
  // Cancelled: the words have not been touched.
  if (turns == nullptr) return false;
  for (const SpeakerTurn& turn : *turns) {
    // Words of a turn without a speaker keep whatever speaker they had.
    if (!turn.speaker) continue;
    for (size_t i = turn.first_word; i < turn.after_word; ++i) words[i].speaker = turn.speaker;
  }
  return true;
}

// With an embedder model the words go over in groups; without one each word is a segment of its
// own. Words are changed only after the library has reported success. There is no cancel flag
// here, so the call runs to its end once started.
std::expected<void, TranscribeError> assign_library_speakers(std::span<RecognizedWord> words,
                                                             std::span<const float> samples,
                                                             const DiarizerOptions& options,
                                                             const SpeechLibrary& library) {
  const bool grouped = options.wespeaker_model_path.has_value();
  // Declared outside the branch because the options passed to the library point into this string,
  // which must live until the call returns.
  std::string embedder;
  if (grouped) {
    embedder = options.wespeaker_model_path->native();
    if (!is_valid_utf8(embedder)) {
      return std::unexpected(
          TranscribeError{TranscribeErrorKind::LoadFailed, "non-UTF-8 path: " + embedder});
    }
    // The path goes over as a C string, which would end at an embedded NUL and name another file.
    if (embedder.find('\0') != std::string::npos) {
      return std::unexpected(recognition_failed(fmt::format(
          "foxnose_embedder_path contains NUL: nul byte found in provided data at position: {}",
          embedder.find('\0'))));
    }
  }

  std::vector<std::pair<size_t, size_t>> ranges;
  if (grouped) {
    ranges = group_words_for_diarization(words);
  } else {
    for (size_t i = 0; i < words.size(); ++i) ranges.emplace_back(i, i + 1);
  }
  // Segment r belongs to ranges[r], and the passed list keeps that order; the copying back at the
  // end depends on it.
  std::vector<DiarizeSegment> segments = word_ranges_to_diarization_segments(words, ranges);
  if (!grouped) {
    // One span per word covers the whole word.
    for (size_t i = 0; i < words.size(); ++i) segments[i].end = rational_to_double(words[i].end);
  }

  std::vector<SpeechDiarizeSegment> passed;
  passed.reserve(segments.size());
  for (const DiarizeSegment& segment : segments) {
    passed.push_back({seconds_to_centiseconds(segment.start), seconds_to_centiseconds(segment.end),
                      segment.speaker, 0});
  }
  // These values serve the call with one segment per word; the grouped call replaces four of them
  // below.
  SpeechDiarizeOptions abi_options{2, 1, 0, nullptr, nullptr, 0, 0, 0, 0};
  if (grouped) {
    abi_options.method = 4;
    abi_options.embedder_model_path = embedder.c_str();
    // The maximum is raised to at least 1, while a missing speaker count goes over as 0.
    abi_options.max_speakers = std::max(1, clamp_to_i32(options.max_speakers));
    abi_options.speaker_count = options.speaker_count ? clamp_to_i32(*options.speaker_count) : 0;
  }
  // The same samples fill both sample arguments. The segments are passed as writable memory, and
  // their speaker fields are read after the call.
  const int32_t rc = library.crispasr_diarize_segments_abi(
      samples.data(), samples.data(), static_cast<int64_t>(samples.size()), 0, passed.data(),
      static_cast<int32_t>(passed.size()), &abi_options);
  if (rc != 0) return std::unexpected(recognition_failed(diarize_code_text(rc)));

  for (size_t r = 0; r < ranges.size(); ++r) {
    // A segment still negative got no speaker, so its words stay as they were; the test also keeps
    // -1 from becoming a huge unsigned number.
    if (passed[r].speaker < 0) continue;
    for (size_t i = ranges[r].first; i < ranges[r].second; ++i) {
      words[i].speaker = static_cast<uint32_t>(passed[r].speaker);
    }
  }
  return {};
}

// The speakers of the words, from the external library when it is loaded,
// else from the built-in diarizer; false when the cancel flag stopped it.
std::expected<bool, TranscribeError> identify_speakers(std::span<RecognizedWord> words,
                                                       std::span<const float> samples,
                                                       const DiarizerOptions& options,
                                                       const CancelFlag& cancel) {
  if (words.empty()) return true;
  // Tested before the library is looked up, so the same options fail alike whether or not it is
  // loaded.
  if (options.choice == DiarizerChoice::Foxnose && !options.wespeaker_model_path) {
    return std::unexpected(TranscribeError{TranscribeErrorKind::LoadFailed,
                                           "DiarizerChoice::Foxnose needs wespeaker_model_path"});
  }
  const std::expected<const SpeechLibrary*, TranscribeError> library = external_speech_library();
  // A library that cannot be had is not an error to the caller; its reason is dropped and the
  // built-in diarizer takes over.
  if (!library) return assign_builtin_speakers(words, samples, options, cancel);
  auto assigned = assign_library_speakers(words, samples, options, **library);
  if (!assigned) return std::unexpected(assigned.error());
  return true;
}

}  // namespace

std::expected<void, TranscribeError> assign_speakers(std::span<RecognizedWord> words,
                                                     std::span<const float> samples,
                                                     const DiarizerOptions& options) {
  // With no flag to stop the work, the bool has nothing to tell and only the error is passed on.
  auto assigned = identify_speakers(words, samples, options, nullptr);
  if (!assigned) return std::unexpected(assigned.error());
  return {};
}

// Returns one entry per span, in span order. With no spans it returns an empty list without
// decoding the media, and with the request disabled it still decodes but leaves each entry without
// a speaker.
std::expected<DiarizationResult, TranscriptionJobError> run_diarization(
    const std::filesystem::path& media_path, const std::filesystem::path& models_dir,
    const DiarizeRequest& request, const AudioDecodeSpec& spec, std::span<const WordSpan> spans,
    ScanSink& scan) {
  if (spans.empty()) return std::vector<std::optional<uint32_t>>{};
  auto feed = load_audio_for_transcription(media_path, spec, scan);
  if (!feed) {
    // The visit rewraps whichever error the loading gave as the job's own error type.
    return std::unexpected(
        std::visit([](const auto& cause) { return TranscriptionJobError{cause}; }, feed.error()));
  }
  if (scan_cancelled(scan)) return DiarizationCancelled{};

  std::vector<RecognizedWord> words;
  words.reserve(spans.size());
  // The text stays empty because grouping and segments are built from the times alone.
  for (const WordSpan& span : spans) words.push_back({"", std::nullopt, span.start, span.end});
  if (request.enabled) {
    const std::expected<bool, TranscribeError> assigned = identify_speakers(
        words, feed->samples(), speaker_model_path(models_dir, request), scan.cancel);
    if (!assigned) return std::unexpected(TranscriptionJobError{assigned.error()});
    if (!*assigned) return DiarizationCancelled{};
  }
  // Needed although a cancelled diarization has already returned: the library path does not look
  // at the flag, so a cancel raised during its call is first noticed here.
  if (scan_cancelled(scan)) return DiarizationCancelled{};
  // Full progress is reported only past the last cancel check, so a cancelled job does not
  // announce completion from here.
  scan.last_percent = 100;
  if (scan.progress) scan.progress(1.0f);

  std::vector<std::optional<uint32_t>> speakers;
  speakers.reserve(words.size());
  for (const RecognizedWord& word : words) speakers.push_back(word.speaker);
  return speakers;
}

}  // namespace vc
