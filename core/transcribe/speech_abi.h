// The C interface of the external speech library, as this program calls it:
// one row per function with its result and parameters. The library loader,
// the built-in recogniser and the test library all walk this one list, so a
// signature is written once. Only the calls the program makes are listed.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The leading fields of the library's context-parameter block; the rest of
// the block is the library's own.
struct SpeechContextParams {
  uint8_t use_gpu;
  uint8_t flash_attn;
};

// One token of a whisper result; times in hundredths of a second.
struct SpeechTokenData {
  int32_t id;
  int64_t t0;
  int64_t t1;
  int64_t t_dtw;
};

// One span handed to the diarisation, in hundredths of a second; the speaker
// is written back (negative: none).
struct SpeechDiarizeSegment {
  int64_t t0;
  int64_t t1;
  int32_t speaker;
  int32_t reserved;
};

struct SpeechDiarizeOptions {
  int32_t method;
  int32_t second;
  int64_t threshold_centi;
  const char* second_model_path;
  const char* embedder_model_path;
  int32_t next;
  int32_t max_speakers;
  int32_t speaker_count;
  int32_t trailing;
};

using SpeechProgressCallback = void (*)(int32_t step, int32_t total, void* data);

}  // extern "C"

// name, result, parameters. Session word times are hundredths of a second.
#define VC_SPEECH_CALLS(X)                                                                         \
  X(whisper_context_default_params_by_ref, SpeechContextParams*, (void))                           \
  X(crispasr_ctx_params_set_dtw, void,                                                             \
    (SpeechContextParams * params, int32_t enable, int32_t heads_preset, int32_t n_top))           \
  X(whisper_init_from_file_with_params_by_ref, void*,                                              \
    (const char* path, SpeechContextParams* params))                                               \
  X(whisper_free_context_params, void, (SpeechContextParams * params))                             \
  X(whisper_full_default_params_by_ref, void*, (int32_t strategy))                                 \
  X(crispasr_params_set_language, void, (void* params, const char* language))                      \
  X(crispasr_params_set_translate, void, (void* params, int32_t on))                               \
  X(crispasr_params_set_print_special, void, (void* params, int32_t on))                           \
  X(crispasr_params_set_print_progress, void, (void* params, int32_t on))                          \
  X(crispasr_params_set_print_realtime, void, (void* params, int32_t on))                          \
  X(crispasr_params_set_print_timestamps, void, (void* params, int32_t on))                        \
  X(crispasr_params_set_token_timestamps, void, (void* params, int32_t on))                        \
  X(whisper_full_by_ref, int32_t,                                                                  \
    (void* context, void* params, const float* samples, int32_t count))                            \
  X(whisper_free_params, void, (void* params))                                                     \
  X(whisper_free, void, (void* context))                                                           \
  X(whisper_token_eot, int32_t, (void* context))                                                   \
  X(whisper_full_n_segments, int32_t, (void* context))                                             \
  X(whisper_full_n_tokens, int32_t, (void* context, int32_t segment))                              \
  X(whisper_full_get_token_data, SpeechTokenData, (void* context, int32_t segment, int32_t token)) \
  X(whisper_full_get_token_text, const char*, (void* context, int32_t segment, int32_t token))     \
  X(crispasr_session_open, void*, (const char* path, int32_t threads))                             \
  X(crispasr_session_available_backends, int32_t, (char* buffer, int32_t size))                    \
  X(crispasr_session_backend, const char*, (void* session))                                        \
  X(crispasr_session_set_hotwords, int32_t, (void* session, const char* hotwords, float weight))   \
  X(crispasr_session_set_progress_callback, void,                                                  \
    (void* session, SpeechProgressCallback callback, void* data))                                  \
  X(crispasr_session_transcribe_chunked_lang, void*,                                               \
    (void* session, const float* samples, uint32_t count, int32_t chunk, int32_t overlap,          \
     const char* language))                                                                        \
  X(crispasr_session_result_n_segments, int32_t, (void* result))                                   \
  X(crispasr_session_result_n_words, int32_t, (void* result, int32_t segment))                     \
  X(crispasr_session_result_word_text, const char*, (void* result, int32_t segment, int32_t word)) \
  X(crispasr_session_result_word_t0, int64_t, (void* result, int32_t segment, int32_t word))       \
  X(crispasr_session_result_word_t1, int64_t, (void* result, int32_t segment, int32_t word))       \
  X(crispasr_session_result_free, void, (void* result))                                            \
  X(crispasr_session_close, void, (void* session))                                                 \
  X(crispasr_detect_language_pcm, int32_t,                                                         \
    (const float* samples, uint32_t count, int32_t method, const char* model_path, int32_t a,      \
     int32_t b, int32_t c, int32_t d, char* code, int32_t code_size, float* confidence))           \
  X(crispasr_diarize_segments_abi, int32_t,                                                        \
    (const float* left, const float* right, int64_t count, int32_t stereo,                         \
     SpeechDiarizeSegment* segments, int32_t segment_count, const SpeechDiarizeOptions* options))

// The ggml device registry and the backend preference, looked up by name in
// whichever loaded module has them; each may be missing.
#define VC_GGML_CALLS(X)                                       \
  X(ggml_backend_dev_count, size_t, (void))                    \
  X(ggml_backend_dev_get, void*, (size_t index))               \
  X(ggml_backend_dev_name, const char*, (void* device))        \
  X(ggml_backend_dev_description, const char*, (void* device)) \
  X(ggml_backend_dev_type, uint32_t, (void* device))           \
  X(crispasr_set_gpu_backend, void, (const char* name))

namespace vc::speech_abi {
#define VC_SPEECH_ABI_TYPE(name, result, params) using name##_fn = result(*) params;
VC_SPEECH_CALLS(VC_SPEECH_ABI_TYPE)
VC_GGML_CALLS(VC_SPEECH_ABI_TYPE)
#undef VC_SPEECH_ABI_TYPE
}  // namespace vc::speech_abi
