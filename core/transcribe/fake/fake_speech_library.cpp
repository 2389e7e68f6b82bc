// A speech library for tests: every call of speech_abi.h, answering from the
// script and recording what it was given. Built with VC_FAKE_MINIMAL it lacks
// ggml_backend_dev_type and crispasr_set_gpu_backend, as an older build of
// the library would.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/transcribe/fake/fake_speech_script.h"

using vc::testing::FakeSpeechScript;

namespace {

// The static is built on the first call, and the exports and the test share this one object. What
// a test sets or records stays until something overwrites it.
FakeSpeechScript& script() {
  static FakeSpeechScript the_script;
  return the_script;
}

// The block behind the opaque parameter pointer. It is allocated per request, so the caller has to
// give it back through whisper_free_params.
struct FakeWhisperParams {
  std::string language;
  bool has_language = false;
};

SpeechContextParams context_params_block{1, 1};
// Only the addresses of the three tokens matter: they serve as non-null handles and their values
// are not read. Each open returns the same address, so open and close calls are balanced by the
// script's counters, not by the handles.
int session_token = 0;
int context_token = 0;
int result_token = 0;
// The callback is kept globally, not per session, since all sessions share one handle; the latest
// installation wins.
SpeechProgressCallback installed_progress = nullptr;
void* installed_data = nullptr;

// Appends in call order and keeps repeats, so switching translate off adds "translate=0" and a
// second call adds another entry.
void note_flag(const char* name, int32_t on) {
  script().whisper_flags.push_back(std::string(name) + "=" + std::to_string(on));
}

const vc::testing::FakeToken& token_at(int32_t segment, int32_t token) {
  // at() throws for an index outside the script, and a negative index becomes a huge size_t, so it
  // is caught as well.
  return script().whisper_segments.at(static_cast<size_t>(segment)).at(static_cast<size_t>(token));
}

const vc::testing::FakeWord& word_at(int32_t segment, int32_t word) {
  return script().session_segments.at(static_cast<size_t>(segment)).at(static_cast<size_t>(word));
}

}  // namespace

extern "C" {

FakeSpeechScript* fake_speech_script() {
  return &script();
}

// ---- ggml ----

size_t ggml_backend_dev_count(void) {
  return script().devices.size();
}

void* ggml_backend_dev_get(size_t index) {
  // The handle points into the script's vector, so changing the device list can leave earlier
  // handles and their name pointers dangling.
  return index < script().devices.size() ? &script().devices[index] : nullptr;
}

const char* ggml_backend_dev_name(void* device) {
  return static_cast<vc::testing::FakeDevice*>(device)->name.c_str();
}

const char* ggml_backend_dev_description(void* device) {
  return static_cast<vc::testing::FakeDevice*>(device)->description.c_str();
}

#ifndef VC_FAKE_MINIMAL
uint32_t ggml_backend_dev_type(void* device) {
  return static_cast<vc::testing::FakeDevice*>(device)->type;
}

void crispasr_set_gpu_backend(const char* name) {
  script().gpu_backend_calls.emplace_back(name);
}
#endif

// ---- whisper ----

SpeechContextParams* whisper_context_default_params_by_ref(void) {
  // The defaults are restored on each call because the block is shared; otherwise a flash_attn
  // value changed for one initialisation would carry over to the next.
  context_params_block = {1, 1};
  return &context_params_block;
}

void crispasr_ctx_params_set_dtw(SpeechContextParams*, int32_t enable, int32_t heads_preset,
                                 int32_t) {
  script().dtw = {enable, heads_preset};
}

void* whisper_init_from_file_with_params_by_ref(const char* path, SpeechContextParams* params) {
  script().whisper_path = path;
  // Path and flag are recorded before the failure check, so a test can inspect them after a
  // refused initialisation too. The counter rises only on success, as a null context leaves
  // nothing to free.
  script().flash_attn_at_init = params->flash_attn;
  if (script().whisper_init_fails) return nullptr;
  ++script().whisper_contexts_open;
  return &context_token;
}

// Nothing is released here because the context parameters live in static storage, unlike the
// whisper parameters below.
void whisper_free_context_params(SpeechContextParams*) {}

void* whisper_full_default_params_by_ref(int32_t) {
  ++script().whisper_param_blocks_open;
  return new FakeWhisperParams;
}

void crispasr_params_set_language(void* params, const char* language) {
  auto* block = static_cast<FakeWhisperParams*>(params);
  // Null and the empty string stay distinguishable: null clears has_language and is recorded as
  // nullopt, while "" is recorded as an empty string.
  block->has_language = language != nullptr;
  block->language = language != nullptr ? language : "";
  script().whisper_language =
      language != nullptr ? std::optional<std::string>(language) : std::nullopt;
}

void crispasr_params_set_translate(void*, int32_t on) {
  note_flag("translate", on);
}
void crispasr_params_set_print_special(void*, int32_t on) {
  note_flag("print_special", on);
}
void crispasr_params_set_print_progress(void*, int32_t on) {
  note_flag("print_progress", on);
}
void crispasr_params_set_print_realtime(void*, int32_t on) {
  note_flag("print_realtime", on);
}
void crispasr_params_set_print_timestamps(void*, int32_t on) {
  note_flag("print_timestamps", on);
}
void crispasr_params_set_token_timestamps(void*, int32_t on) {
  note_flag("token_timestamps", on);
}

int32_t whisper_full_by_ref(void*, void*, const float*, int32_t) {
  // The samples are ignored and only the scripted code is returned. The segments read afterwards
  // come straight from the script, whatever this code was.
  return script().whisper_rc;
}

void whisper_free_params(void* params) {
  --script().whisper_param_blocks_open;
  delete static_cast<FakeWhisperParams*>(params);
}

void whisper_free(void*) {
  // A count above zero at the end of a test means a context was left open, and one below zero
  // means it was freed too often.
  --script().whisper_contexts_open;
}

int32_t whisper_token_eot(void*) {
  return script().eot;
}

int32_t whisper_full_n_segments(void*) {
  return static_cast<int32_t>(script().whisper_segments.size());
}

int32_t whisper_full_n_tokens(void*, int32_t segment) {
  return static_cast<int32_t>(script().whisper_segments.at(static_cast<size_t>(segment)).size());
}

SpeechTokenData whisper_full_get_token_data(void*, int32_t segment, int32_t token) {
  const vc::testing::FakeToken& t = token_at(segment, token);
  return {t.id, t.t0, t.t1, t.t_dtw};
}

const char* whisper_full_get_token_text(void*, int32_t segment, int32_t token) {
  return token_at(segment, token).text.c_str();
}

// ---- sessions ----

void* crispasr_session_open(const char* path, int32_t) {
  // The path is noted even when the open fails, so opened_paths lists attempts while sessions_open
  // counts successes.
  script().opened_paths.emplace_back(path);
  if (script().session_open_fails) return nullptr;
  ++script().sessions_open;
  return &session_token;
}

int32_t crispasr_session_available_backends(char* buffer, int32_t size) {
  const std::string& names = script().available_backends;
  const auto needed = static_cast<int32_t>(names.size());
  // The names are copied only if the terminator fits as well. The default "cpu,vulkan" has 10
  // characters: a size of 10 leaves the buffer untouched, 11 fills it, and both return 10, so a
  // caller can learn the length first and then call again with room for one more.
  if (size > needed) std::memcpy(buffer, names.c_str(), names.size() + 1);
  return needed;
}

const char* crispasr_session_backend(void*) {
  return script().backend.c_str();
}

int32_t crispasr_session_set_hotwords(void*, const char* hotwords, float) {
  script().hotwords_sent.emplace_back(hotwords);
  return script().hotwords_rc;
}

void crispasr_session_set_progress_callback(void*, SpeechProgressCallback callback, void* data) {
  installed_progress = callback;
  installed_data = data;
  // A null callback is taken as removal. The flag is not cleared by a later installation, so it
  // tells that a removal happened at some point.
  if (callback == nullptr) script().callback_removed = true;
}

void* crispasr_session_transcribe_chunked_lang(void*, const float*, uint32_t count, int32_t,
                                               int32_t, const char* language) {
  ++script().recognitions;
  script().session_sample_count = count;
  script().session_language =
      language != nullptr ? std::optional<std::string>(language) : std::nullopt;
  // The scripted steps are delivered synchronously inside this call, before the result is decided,
  // so the callback also runs for a recognition that then returns null. The data pointer must stay
  // valid until the callback is removed.
  if (installed_progress != nullptr) {
    for (const auto& [step, total] : script().progress_calls) {
      installed_progress(step, total, installed_data);
    }
  }
  if (script().result_fails) return nullptr;
  ++script().results_open;
  return &result_token;
}

int32_t crispasr_session_result_n_segments(void*) {
  return static_cast<int32_t>(script().session_segments.size());
}

int32_t crispasr_session_result_n_words(void*, int32_t segment) {
  return static_cast<int32_t>(script().session_segments.at(static_cast<size_t>(segment)).size());
}

const char* crispasr_session_result_word_text(void*, int32_t segment, int32_t word) {
  return word_at(segment, word).text.c_str();
}

int64_t crispasr_session_result_word_t0(void*, int32_t segment, int32_t word) {
  return word_at(segment, word).t0;
}

int64_t crispasr_session_result_word_t1(void*, int32_t segment, int32_t word) {
  return word_at(segment, word).t1;
}

void crispasr_session_result_free(void*) {
  --script().results_open;
}

void crispasr_session_close(void*) {
  --script().sessions_open;
}

// ---- language identification and diarisation ----

int32_t crispasr_detect_language_pcm(const float*, uint32_t, int32_t, const char* model_path,
                                     int32_t, int32_t, int32_t, int32_t, char* code,
                                     int32_t code_size, float* confidence) {
  ++script().lid_calls;
  script().lid_model_path = model_path;
  const std::string& answer = script().lid_code;
  // Zeroing first ends a code shorter than the buffer with a zero: "en" in 8 bytes leaves six of
  // them. Code and confidence are written even when lid_rc reports a failure.
  std::memset(code, 0, static_cast<size_t>(code_size));
  std::memcpy(code, answer.data(), std::min(answer.size(), static_cast<size_t>(code_size)));
  *confidence = script().lid_confidence;
  return script().lid_rc;
}

int32_t crispasr_diarize_segments_abi(const float*, const float*, int64_t, int32_t,
                                      SpeechDiarizeSegment* segments, int32_t segment_count,
                                      const SpeechDiarizeOptions* options) {
  FakeSpeechScript& s = script();
  ++s.diarize_calls;
  // The segments are copied before any speaker is written below, so the record shows what the
  // caller passed in.
  s.diarize_segments.assign(segments, segments + segment_count);
  s.diarize_options = *options;
  // The copied options hold only the caller's pointer to the path, so the text is stored
  // separately to outlive the call.
  s.embedder_path = options->embedder_model_path != nullptr
                        ? std::optional<std::string>(options->embedder_model_path)
                        : std::nullopt;
  if (s.diarize_rc != 0) return s.diarize_rc;
  // The loop ends at the shorter of the two lists: with three segments and speakers {0, 1}, the
  // third segment keeps the speaker value it came with. A nonzero code above leaves them all
  // untouched.
  for (int32_t i = 0; i < segment_count && static_cast<size_t>(i) < s.speakers.size(); ++i) {
    segments[i].speaker = s.speakers[static_cast<size_t>(i)];
  }
  return 0;
}

}  // extern "C"

// Each export has the signature the program calls it with.
#define VC_FAKE_SIGNATURE_CHECK(name, result, params) \
  static_assert(std::is_same_v<decltype(&name), vc::speech_abi::name##_fn>);
// C linkage names carry no parameter types, so a mismatch would not show when a call is looked up
// by name; this comparison stops the build instead.
VC_SPEECH_CALLS(VC_FAKE_SIGNATURE_CHECK)
#undef VC_FAKE_SIGNATURE_CHECK
