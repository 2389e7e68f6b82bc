// For tests: the scripted answers and the recorded calls of the fake speech
// library. The fake exports `fake_speech_script`, which hands out its one
// script; a test fills it in before the call it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transcribe/speech_abi.h"

namespace vc::testing {

struct FakeToken {
  int32_t id = 0;
  int64_t t0 = 0;  // hundredths
  int64_t t1 = 0;
  int64_t t_dtw = -1;
  std::string text;
};

struct FakeWord {
  std::string text;
  int64_t t0 = 0;  // hundredths
  int64_t t1 = 0;
};

struct FakeDevice {
  std::string name;
  std::string description;
  uint32_t type = 0;
};

struct FakeSpeechScript {
  // ggml
  std::vector<FakeDevice> devices;
  std::vector<std::string> gpu_backend_calls;

  // whisper
  bool whisper_init_fails = false;
  int32_t eot = 50257;
  std::vector<std::vector<FakeToken>> whisper_segments;
  int32_t whisper_rc = 0;
  std::optional<std::pair<int32_t, int32_t>> dtw;  // enable, heads preset
  std::optional<uint8_t> flash_attn_at_init;
  std::optional<std::string> whisper_language;  // as set, none for null
  std::vector<std::string> whisper_flags;       // "name=value" of each flag setter
  std::string whisper_path;
  int whisper_contexts_open = 0;
  int whisper_param_blocks_open = 0;

  // sessions
  bool session_open_fails = false;
  std::string backend = "parakeet";
  std::string available_backends = "cpu,vulkan";
  int32_t hotwords_rc = 0;
  std::vector<std::string> hotwords_sent;
  bool result_fails = false;
  std::vector<std::vector<FakeWord>> session_segments;
  std::vector<std::pair<int32_t, int32_t>> progress_calls;  // made during a recognition
  std::optional<std::string> session_language;
  uint32_t session_sample_count = 0;
  int recognitions = 0;
  int sessions_open = 0;
  int results_open = 0;
  std::vector<std::string> opened_paths;
  bool callback_removed = false;

  // language identification
  int32_t lid_rc = 0;
  std::string lid_code;
  float lid_confidence = -1.0f;
  int lid_calls = 0;
  std::string lid_model_path;

  // diarisation
  int32_t diarize_rc = 0;
  std::vector<int32_t> speakers;  // per segment; missing ones stay -1
  std::vector<SpeechDiarizeSegment> diarize_segments;
  std::optional<SpeechDiarizeOptions> diarize_options;
  std::optional<std::string> embedder_path;
  int diarize_calls = 0;
};

}  // namespace vc::testing

extern "C" vc::testing::FakeSpeechScript* fake_speech_script();
