/*
 * Binds the external speech library at run time and runs recognition sessions over a table of its
 * functions. A model id selects either the built-in table or the external one, open_asr_session
 * turns a table and a model path into a session, and the session makes its calls through that
 * table. Each session owns one handle and closes it with the library that opened it. Results are
 * copied into plain structs before the library's own result is freed. Failures come back as
 * TranscribeError values.
 */
#include "core/transcribe/speech_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <utility>

#include "core/base/env.h"
#include "core/base/utf8.h"
#include "core/transcribe/backend_selection.h"
#include "core/transcribe/builtin_recogniser.h"

namespace vc {
namespace {

std::expected<SpeechLibrary, TranscribeError> open_external_library() {
  const std::string file = speech_library_file();
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of a recognition. RTLD_LOCAL
  // keeps the library's symbols out of the global scope, so find_ggml_symbol has to name this
  // module to search it.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message once read, so it is called once and the pointer kept.
    const char* reason = ::dlerror();
    return std::unexpected(
        load_failed(fmt::format("speech library {} is not available: {}", kSpeechLibraryName,
                                reason != nullptr ? reason : "unknown")));
  }
  SpeechLibrary library;
  const char* missing = nullptr;
// Fills the table member of the same name for each listed call; only the first missing name is
// kept for the error.
#define VC_SPEECH_LIBRARY_BIND(name, result, params)                              \
  library.name = reinterpret_cast<speech_abi::name##_fn>(::dlsym(handle, #name)); \
  if (library.name == nullptr && missing == nullptr) missing = #name;
  VC_SPEECH_CALLS(VC_SPEECH_LIBRARY_BIND)
#undef VC_SPEECH_LIBRARY_BIND
  if (missing != nullptr) {
    ::dlclose(handle);
    // The missing name is a string literal of this program, so it is still readable after dlclose.
    return std::unexpected(load_failed(
        fmt::format("speech library {} does not export {}", kSpeechLibraryName, missing)));
  }
  // The library stays loaded for the process, as an imported one would.
  return library;
}

}  // namespace

std::string speech_library_file() {
  // A variable that is set but empty counts as unset.
  const std::optional<std::string_view> named = env_value("VELLUMCAST_SPEECH_LIBRARY");
  if (named && !named->empty()) return std::string(*named);
  return std::string(kSpeechLibraryName);
}

std::expected<const SpeechLibrary*, TranscribeError> external_speech_library() {
  // Initialised once, even with several threads calling. A failure is kept as well: later calls
  // return the same error without another try, and a later change of the environment variable has
  // no effect here.
  static const std::expected<SpeechLibrary, TranscribeError> loaded = open_external_library();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

std::expected<const SpeechLibrary*, TranscribeError> speech_library_for(ModelId id) {
  // A model with a packaged file takes the built-in table, so it works without the external
  // library being opened.
  if (!catalogue_entry(id).packaged_file.empty()) return &builtin_speech_library();
  return external_speech_library();
}

void* find_ggml_symbol(const char* name) {
  const std::string speech_file = speech_library_file();
  const char* const modules[] = {"libggml.so", "libggml-base.so", speech_file.c_str()};
  for (const char* module : modules) {
    // RTLD_NOLOAD gives a handle only when the module is already in the process, so a lookup never
    // loads one.
    void* handle = ::dlopen(module, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* symbol = ::dlsym(handle, name);
    ::dlclose(handle);  // drops only the reference RTLD_NOLOAD took
    if (symbol != nullptr) return symbol;
  }
  // The default scope does not include modules opened with RTLD_LOCAL, which is why the named ones
  // are tried first.
  return ::dlsym(RTLD_DEFAULT, name);
}

// ---- recognition sessions ----

AsrSession::AsrSession(AsrSession&& other) noexcept
    : library_(other.library_), handle_(std::exchange(other.handle_, nullptr)) {}

// Closes the current session through its own library before library_ is replaced. The source is
// left with a null handle, so its destructor closes nothing; the self check keeps a session from
// closing the handle it is about to keep.
AsrSession& AsrSession::operator=(AsrSession&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) library_->crispasr_session_close(handle_);
    library_ = other.library_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

AsrSession::~AsrSession() {
  if (handle_ != nullptr) library_->crispasr_session_close(handle_);
}

std::string AsrSession::backend() const {
  const char* name = library_->crispasr_session_backend(handle_);
  return name != nullptr ? std::string(name) : std::string();
}

std::expected<void, TranscribeError> AsrSession::set_hotwords(std::string_view hotwords,
                                                              float weight) {
  // A string_view need not end in a NUL, so the C call gets a terminated copy.
  const std::string text(hotwords);
  const int32_t rc = library_->crispasr_session_set_hotwords(handle_, text.c_str(), weight);
  if (rc != 0)
    return std::unexpected(recognition_failed(fmt::format("set_hotwords failed (rc={})", rc)));
  return {};
}

namespace {

// A plain function the C interface can call; data carries the address of the SessionProgress to
// run.
void forward_progress(int32_t step, int32_t total, void* data) {
  (*static_cast<const SessionProgress*>(data))(step, total);
}

// Detaches the progress callback however the recognition ends.
struct ProgressInstalled {
  const SpeechLibrary& library;
  void* session;
  ~ProgressInstalled() {
    library.crispasr_session_set_progress_callback(session, nullptr, nullptr);
  }
};

// Copies all segments and words out, leaving the result for the caller to free. A segment without
// words stays as an empty entry.
std::vector<SessionSegment> read_result(const SpeechLibrary& library, void* result) {
  std::vector<SessionSegment> segments;
  const int32_t segment_count = library.crispasr_session_result_n_segments(result);
  for (int32_t segment = 0; segment < segment_count; ++segment) {
    SessionSegment& out = segments.emplace_back();
    const int32_t word_count = library.crispasr_session_result_n_words(result, segment);
    for (int32_t word = 0; word < word_count; ++word) {
      // A null text becomes an empty string and the word keeps its times; a t0 of 150 becomes 1.5.
      const char* text = library.crispasr_session_result_word_text(result, segment, word);
      // The library counts in hundredths; the rest of the program in seconds.
      out.words.push_back(SessionWord{
          text != nullptr ? std::string(text) : std::string(),
          static_cast<double>(library.crispasr_session_result_word_t0(result, segment, word)) /
              100.0,
          static_cast<double>(library.crispasr_session_result_word_t1(result, segment, word)) /
              100.0});
    }
  }
  return segments;
}

}  // namespace

void AsrSession::stop_on(const CancelFlag& cancel) {
  // Tables are told apart by address, as there is one built-in table; on an external session this
  // does nothing.
  if (library_ == &builtin_speech_library()) set_builtin_session_cancel(handle_, cancel);
}

std::expected<std::vector<SessionSegment>, TranscribeError> AsrSession::transcribe_chunked(
    std::span<const float> samples, const std::optional<std::string>& language,
    const SessionProgress& progress) {
  if (samples.empty()) return std::vector<SessionSegment>{};
  // The C call would read the language only up to the first NUL, so "en" followed by a NUL and
  // more would pass as "en".
  if (language && language->find('\0') != std::string::npos) {
    return std::unexpected(recognition_failed(fmt::format(
        "language NUL: nul byte found in provided data at position: {}", language->find('\0'))));
  }
  void* result = nullptr;
  {
    // Calling an empty std::function throws, so a callback that does nothing stands in when no
    // progress is wanted.
    const SessionProgress forward = progress ? progress : [](int32_t, int32_t) {};
    // The cast only fits the void pointer parameter; forward_progress turns it back to const.
    library_->crispasr_session_set_progress_callback(handle_, forward_progress,
                                                     const_cast<SessionProgress*>(&forward));
    // Declared after forward, so it is destroyed first and the callback is detached while its
    // target still exists.
    const ProgressInstalled installed{*library_, handle_};
    result = library_->crispasr_session_transcribe_chunked_lang(
        handle_, samples.data(), static_cast<uint32_t>(samples.size()), 0, -1,
        language ? language->c_str() : nullptr);
  }
  if (result == nullptr) {
    return std::unexpected(recognition_failed(
        fmt::format("crispasr_session_transcribe_chunked failed for backend {}", backend())));
  }
  // The words must be copied before the free on the next line, since their texts belong to the
  // result.
  std::vector<SessionSegment> segments = read_result(*library_, result);
  library_->crispasr_session_result_free(result);
  return segments;
}

namespace {

std::string available_backends(const SpeechLibrary& library) {
  std::string buffer(256, '\0');
  int32_t needed = library.crispasr_session_available_backends(buffer.data(),
                                                               static_cast<int32_t>(buffer.size()));
  // A length equal to the buffer size leaves no room for the NUL, so 256 also triggers a second
  // call, with 257 bytes.
  if (needed >= static_cast<int32_t>(buffer.size())) {
    buffer.assign(static_cast<size_t>(needed) + 1, '\0');
    needed = library.crispasr_session_available_backends(buffer.data(),
                                                         static_cast<int32_t>(buffer.size()));
  }
  // Drops the padding from the first NUL on, or keeps the whole buffer if there is none.
  buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
  return buffer;
}

}  // namespace

std::expected<AsrSession, TranscribeError> open_asr_session(
    const SpeechLibrary& library, const std::filesystem::path& model_path) {
  const std::string& path = model_path.native();
  if (!is_valid_utf8(path)) return std::unexpected(load_failed("non-UTF-8 path: " + path));
  // c_str would end at the NUL and name a different file.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(load_failed("invalid path: " + path));
  }
  // The GPU preference concerns the external library's ggml alone.
  if (&library != &builtin_speech_library()) set_preferred_gpu_backend_once();
  void* handle = library.crispasr_session_open(path.c_str(), 4);
  if (handle == nullptr) {
    // The backends are asked for only on this failure, to show what the library could have opened.
    return std::unexpected(load_failed(fmt::format(
        "Failed to open {}. Library was built with: [{}]", path, available_backends(library))));
  }
  // The session now owns the handle and closes it when destroyed.
  return AsrSession(library, handle);
}

}  // namespace vc
