/*
 * Fills the speech library's table of session calls with functions that drive a pocketsphinx
 * decoder. A session owns one decoder; transcribing feeds it blocks of 16-bit samples, closes an
 * utterance whenever speech turns to silence, and copies the words heard into a result. The result
 * holds its own copies, so it can outlive the session, but the caller must free each through its
 * own call. The progress callback and the cancel flag live in the session and have to be set
 * before a transcription to act on it from its start.
 */
#include "core/transcribe/builtin_recogniser.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/transcribe/speech_library.h"

namespace vc {

std::optional<std::string> pocketsphinx_word_text(std::string_view word) {
  if (word.empty() || word == "<s>" || word == "</s>" || word == "<sil>" || word == "[NOISE]") {
    return std::nullopt;
  }
  // The size check keeps "++" and "+++" as words, where the opening and closing marks would
  // overlap.
  if (word.size() >= 4 && word.starts_with("++") && word.ends_with("++")) return std::nullopt;
  // "word(2)": the dictionary's second pronunciation of "word".
  if (word.ends_with(')')) {
    const size_t open = word.rfind('(');
    // There must be text before the bracket and at least one digit inside: "read(2)" becomes
    // "read", while "(2)", "a()" and "a(b)" stay whole.
    if (open != std::string_view::npos && open > 0 && open + 2 < word.size() &&
        std::all_of(word.begin() + static_cast<std::ptrdiff_t>(open) + 1, word.end() - 1,
                    [](char c) { return c >= '0' && c <= '9'; })) {
      word = word.substr(0, open);
    }
  }
  return std::string(word);
}

namespace {

constexpr std::string_view kBuiltinBackends = "pocketsphinx";
// Samples handed to the decoder at a time, as its own continuous tool does.
constexpr size_t kBlockSamples = 2048;

struct BuiltinWord {
  std::string text;
  int64_t t0 = 0;  // hundredths: the decoder's 10 ms frames
  int64_t t1 = 0;
};

struct BuiltinResult {
  std::vector<std::vector<BuiltinWord>> segments;
};

// The session owns its decoder until session_close. The progress data is a borrowed pointer and
// must stay valid while a transcription can report.
struct BuiltinSession {
  ps_decoder_t* decoder = nullptr;
  std::filesystem::path model;
  bool used = false;  // the decoder's clock and adaptation carry over
  SpeechProgressCallback progress = nullptr;
  void* progress_data = nullptr;
  CancelFlag cancel = nullptr;
};

// The model's files sit beside the language model the catalogue names.
ps_decoder_t* open_decoder(const std::filesystem::path& language_model) {
  const std::filesystem::path folder = language_model.parent_path();
  const std::string hmm = (folder / "en-us").string();
  const std::string dict = (folder / "cmudict-en-us.dict").string();
  const std::string lm = language_model.string();
  std::error_code error;
  // The error_code overloads turn an unreadable path into a plain failure; an exception would
  // otherwise leave through the table's C-style calls.
  if (!std::filesystem::is_regular_file(language_model, error) ||
      !std::filesystem::is_directory(hmm, error) ||
      !std::filesystem::is_regular_file(dict, error)) {
    return nullptr;
  }
  // The argument list ends at the null pointer, and the log goes to /dev/null to keep the
  // decoder's output off the program's own.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                 "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (config == nullptr) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  return decoder;
}

// Call this after ps_end_utt, when the utterance's hypothesis is final. ps_seg_next frees the
// iterator when it reaches the end, so the loop must run through and not break early. An utterance
// of nothing but silence and fillers adds no segment.
void collect_utterance(ps_decoder_t* decoder, BuiltinResult& result) {
  std::vector<BuiltinWord> words;
  for (ps_seg_t* seg = ps_seg_iter(decoder); seg != nullptr; seg = ps_seg_next(seg)) {
    const char* word = ps_seg_word(seg);
    std::optional<std::string> text = pocketsphinx_word_text(word != nullptr ? word : "");
    if (!text) continue;
    int start_frame = 0;
    int end_frame = 0;
    ps_seg_frames(seg, &start_frame, &end_frame);
    // A frame's end is the start of the next one.
    words.push_back({std::move(*text), start_frame, end_frame + 1});
  }
  if (!words.empty()) result.segments.push_back(std::move(words));
}

// Clamping comes first because a value beyond the int16_t range would not survive the cast. The
// scale is symmetric: 1 gives 32767, -1 gives -32767 and 0.5 rounds up to 16384.
int16_t to_int16(float sample) {
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<int16_t>(std::lround(scaled));
}

// ---- the session calls ----

void* session_open(const char* path, int32_t /*threads*/) {
  ps_decoder_t* decoder = open_decoder(path);
  if (decoder == nullptr) return nullptr;
  return new BuiltinSession{decoder, path};
}

// Returns the length without the terminator even when nothing is written, so a caller can ask for
// the size with a null buffer. The 12 characters need a buffer of at least 13 bytes; a shorter one
// is left untouched.
int32_t session_available_backends(char* buffer, int32_t size) {
  const auto needed = static_cast<int32_t>(kBuiltinBackends.size());
  if (buffer != nullptr && size > needed) {
    std::memcpy(buffer, kBuiltinBackends.data(), kBuiltinBackends.size());
    buffer[kBuiltinBackends.size()] = '\0';
  }
  return needed;
}

const char* session_backend(void* /*session*/) {
  // The view covers a whole string literal, so its data ends in a NUL and can serve as a C string.
  return kBuiltinBackendName.data();
}

// The decoder has no use for hotwords; they are accepted so that a project's
// stored list never fails a transcription.
int32_t session_set_hotwords(void* /*session*/, const char* /*hotwords*/, float /*weight*/) {
  return 0;
}

void session_set_progress_callback(void* session, SpeechProgressCallback callback, void* data) {
  auto* builtin = static_cast<BuiltinSession*>(session);
  builtin->progress = callback;
  builtin->progress_data = data;
}

}  // namespace

// The session must come from session_open of this table. The flag stays in force for later
// transcriptions until it is replaced; a null one means no cancelling.
void set_builtin_session_cancel(void* session, CancelFlag cancel) {
  static_cast<BuiltinSession*>(session)->cancel = std::move(cancel);
}

namespace {

// Returns a BuiltinResult the caller must release with result_free, or null when the decoder
// cannot be reopened or started. Chunk, overlap and language have no effect here.
void* session_transcribe(void* session, const float* samples, uint32_t count, int32_t /*chunk*/,
                         int32_t /*overlap*/, const char* /*language*/) {
  auto* builtin = static_cast<BuiltinSession*>(session);
  if (builtin->used) {
    // Each recognition starts from a fresh decoder, so that its times count
    // from its own first sample and nothing learnt before colours it.
    ps_decoder_t* fresh = open_decoder(builtin->model);
    if (fresh == nullptr) return nullptr;
    // The old decoder goes only once the new one is open, so a failed reopening leaves the session
    // with a decoder that session_close can still free.
    ps_free(builtin->decoder);
    builtin->decoder = fresh;
  }
  builtin->used = true;
  ps_decoder_t* decoder = builtin->decoder;
  auto* result = new BuiltinResult;
  if (ps_start_utt(decoder) < 0) {
    delete result;
    return nullptr;
  }
  // Rounded up so that a partial last block counts: 5000 samples make 3 blocks, reported as 33, 66
  // and 100 percent. With no samples the total is 0, but the loop that divides by it does not run.
  const auto total = static_cast<int32_t>((count + kBlockSamples - 1) / kBlockSamples);
  int32_t reported_percent = -1;
  std::vector<int16_t> block(kBlockSamples);
  bool in_speech = false;
  for (uint32_t offset = 0; offset < count; offset += static_cast<uint32_t>(kBlockSamples)) {
    const size_t n = std::min<size_t>(kBlockSamples, count - offset);
    std::transform(samples + offset, samples + offset + n, block.begin(), to_int16);
    ps_process_raw(decoder, block.data(), n, FALSE, FALSE);
    const bool speaking = ps_get_in_speech(decoder) != 0;
    // Only the change from speech to silence closes an utterance. A new one is started at once, so
    // one is open whenever a block is fed and when the loop ends.
    if (in_speech && !speaking) {
      // Silence after speech closes the utterance.
      ps_end_utt(decoder);
      collect_utterance(decoder, *result);
      ps_start_utt(decoder);
    }
    in_speech = speaking;
    if (builtin->cancel && builtin->cancel->load()) break;
    const auto step = static_cast<int32_t>(offset / kBlockSamples) + 1;
    const int32_t percent = step * 100 / total;
    // Reports only when the whole percent grows, which limits a long recording to about a hundred
    // calls. Starting from -1 lets a first value of 0 through.
    if (builtin->progress != nullptr && percent > reported_percent) {
      reported_percent = percent;
      builtin->progress(step, total, builtin->progress_data);
    }
  }
  // Reached after a cancel as well, so the words of the utterance in progress are kept.
  ps_end_utt(decoder);
  collect_utterance(decoder, *result);
  return result;
}

int32_t result_n_segments(void* result) {
  return static_cast<int32_t>(static_cast<BuiltinResult*>(result)->segments.size());
}

// An index out of range throws from at(); a negative one becomes a huge size_t and throws too.
const std::vector<BuiltinWord>& segment_words(void* result, int32_t segment) {
  return static_cast<BuiltinResult*>(result)->segments.at(static_cast<size_t>(segment));
}

int32_t result_n_words(void* result, int32_t segment) {
  return static_cast<int32_t>(segment_words(result, segment).size());
}

const BuiltinWord& result_word(void* result, int32_t segment, int32_t word) {
  return segment_words(result, segment).at(static_cast<size_t>(word));
}

// The pointer belongs to the result and is valid until result_free.
const char* result_word_text(void* result, int32_t segment, int32_t word) {
  return result_word(result, segment, word).text.c_str();
}

int64_t result_word_t0(void* result, int32_t segment, int32_t word) {
  return result_word(result, segment, word).t0;
}

int64_t result_word_t1(void* result, int32_t segment, int32_t word) {
  return result_word(result, segment, word).t1;
}

void result_free(void* result) {
  delete static_cast<BuiltinResult*>(result);
}

void session_close(void* session) {
  auto* builtin = static_cast<BuiltinSession*>(session);
  ps_free(builtin->decoder);
  delete builtin;
}

// The table has no diarizing call set here; identify_speakers turns to diarize_builtin instead
// when no external library is loaded.
SpeechLibrary make_builtin_library() {
  SpeechLibrary library;
  library.crispasr_session_open = session_open;
  library.crispasr_session_available_backends = session_available_backends;
  library.crispasr_session_backend = session_backend;
  library.crispasr_session_set_hotwords = session_set_hotwords;
  library.crispasr_session_set_progress_callback = session_set_progress_callback;
  library.crispasr_session_transcribe_chunked_lang = session_transcribe;
  library.crispasr_session_result_n_segments = result_n_segments;
  library.crispasr_session_result_n_words = result_n_words;
  library.crispasr_session_result_word_text = result_word_text;
  library.crispasr_session_result_word_t0 = result_word_t0;
  library.crispasr_session_result_word_t1 = result_word_t1;
  library.crispasr_session_result_free = result_free;
  library.crispasr_session_close = session_close;
  return library;
}

}  // namespace

const SpeechLibrary& builtin_speech_library() {
  // Built on the first call, once even with several threads, and shared by all callers after that.
  static const SpeechLibrary library = make_builtin_library();
  return library;
}

}  // namespace vc
