// The speech library layer: the external recogniser library, opened by name at
// run time, and the built-in recogniser, both seen through one table of the
// calls in speech_abi.h; the recognition session over that table; and the
// lookup of the ggml device functions in whichever module exports them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/read_gate.h"
#include "core/transcribe/model_catalogue.h"
#include "core/transcribe/speech_abi.h"
#include "core/transcribe/transcribe_error.h"

namespace vc {

// The calls of one recogniser library; a call the library does not serve is
// null (the built-in recogniser serves the session calls alone).
struct SpeechLibrary {
#define VC_SPEECH_LIBRARY_MEMBER(name, result, params) speech_abi::name##_fn name = nullptr;
  VC_SPEECH_CALLS(VC_SPEECH_LIBRARY_MEMBER)
#undef VC_SPEECH_LIBRARY_MEMBER
};

inline constexpr std::string_view kSpeechLibraryName = "libcrispasr.so";

// The file opened as the external library: VELLUMCAST_SPEECH_LIBRARY when
// set, else the library's name, found on the system's library path.
std::string speech_library_file();

// The external library, opened on first use and kept for the process; every
// call of speech_abi.h must be exported. Failing to open it is LoadFailed
// "speech library libcrispasr.so is not available: <reason>".
[[nodiscard]] std::expected<const SpeechLibrary*, TranscribeError> external_speech_library();

// The built-in recogniser (pocketsphinx with the en-us model): session calls only.
const SpeechLibrary& builtin_speech_library();

// The library that runs a model: the built-in one for the packaged recogniser.
[[nodiscard]] std::expected<const SpeechLibrary*, TranscribeError> speech_library_for(ModelId id);

// The first of the loaded modules libggml.so, libggml-base.so and the speech
// library that exports the name, else any loaded module that does; null when
// none does. Never loads a module.
void* find_ggml_symbol(const char* name);

// ---- recognition sessions ----

struct SessionWord {
  std::string text;  // as the library gave it
  double start = 0;  // seconds
  double end = 0;
  bool operator==(const SessionWord&) const = default;
};

struct SessionSegment {
  std::vector<SessionWord> words;
  bool operator==(const SessionSegment&) const = default;
};

// (step, total) as the library reports them; may be called on its threads.
using SessionProgress = std::function<void(int32_t step, int32_t total)>;

class AsrSession {
 public:
  AsrSession(AsrSession&& other) noexcept;
  AsrSession& operator=(AsrSession&& other) noexcept;
  AsrSession(const AsrSession&) = delete;
  AsrSession& operator=(const AsrSession&) = delete;
  ~AsrSession();

  std::string backend() const;

  // "set_hotwords failed (rc=<n>)" on a refusal.
  [[nodiscard]] std::expected<void, TranscribeError> set_hotwords(std::string_view hotwords,
                                                                  float weight);

  // The segments of one recognition; no samples give none without a call.
  // A null result is Failed "crispasr_session_transcribe_chunked failed for
  // backend <backend>"; a NUL in the language is refused before the call.
  // Where the recogniser takes the audio in pieces (the built-in one), a
  // raised flag stops it between pieces; the external library takes it whole.
  void stop_on(const CancelFlag& cancel);

  [[nodiscard]] std::expected<std::vector<SessionSegment>, TranscribeError> transcribe_chunked(
      std::span<const float> samples, const std::optional<std::string>& language,
      const SessionProgress& progress);

 private:
  friend std::expected<AsrSession, TranscribeError> open_asr_session(
      const SpeechLibrary& library, const std::filesystem::path& model_path);
  AsrSession(const SpeechLibrary& library, void* handle) : library_(&library), handle_(handle) {}

  const SpeechLibrary* library_;
  void* handle_;
};

// Opens a session on the model file: LoadFailed "non-UTF-8 path: <path>",
// "invalid path: <path>" (a NUL in it) or "Failed to open <path>. Library was
// built with: [<backends>]".
[[nodiscard]] std::expected<AsrSession, TranscribeError> open_asr_session(
    const SpeechLibrary& library, const std::filesystem::path& model_path);

}  // namespace vc
