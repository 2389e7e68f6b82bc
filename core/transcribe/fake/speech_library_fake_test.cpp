// The speech library layer through a real dlopen of the fake library, which
// VELLUMCAST_SPEECH_LIBRARY names for this process.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/transcribe/backend_selection.h"
#include "core/transcribe/fake/fake_speech_testing.h"
#include "core/transcribe/language_choice.h"
#include "core/transcribe/speech_library.h"

namespace vc {
namespace {

using testing::FakeDevice;

// Each row resets the script before setting its devices, so nothing carries over from the row
// before. Kind 1 makes a device a GPU and its name then picks the backend; kinds 0 and 3 both end
// at the CPU.
TEST(FakeLibrary, DeviceTablesPickTheBackend) {
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    AsrBackend backend;
  } cases[] = {
      {"vulkan beside the cpu", {{"CPU", "cpu", 0}, {"Vulkan0", "gpu", 1}}, AsrBackend::Vulkan},
      {"cuda by the fall-back", {{"CPU", "cpu", 0}, {"CUDA0", "gpu", 1}}, AsrBackend::Cuda},
      {"metal", {{"CPU", "cpu", 0}, {"MTL0", "gpu", 1}}, AsrBackend::Metal},
      {"only a cpu", {{"CPU", "cpu", 0}}, AsrBackend::Cpu},
      {"an accelerator of kind 3 is no gpu", {{"BLAS", "blas", 3}}, AsrBackend::Cpu},
      {"no devices", {}, AsrBackend::Cpu},
  };
  for (const auto& c : cases) {
    testing::fake_script() = {};
    testing::fake_script().devices = c.devices;
    // Loads a fresh list from the symbols. The process-wide list is built once, so going through
    // it would repeat the first row's answer for the others.
    const GgmlDeviceList list = load_ggml_device_functions(find_ggml_symbol);
    EXPECT_EQ(asr_backend_of(list), c.backend) << c.name;
  }
}

TEST(FakeLibrary, DeviceKindsAboveFourAreStoredAsFive) {
  testing::fake_script() = {};
  testing::fake_script().devices = {{"X", "", 9}, {"", "", 2}};
  // A kind above four is stored as 5 with the raw number kept beside it: 9 becomes 5 and 9, while
  // 2 stays 2 and 2.
  const GgmlDeviceList list = load_ggml_device_functions(find_ggml_symbol);
  EXPECT_EQ(std::get<std::vector<GgmlDevice>>(list),
            (std::vector<GgmlDevice>{{"X", "", 5, 9}, {"", "", 2, 2}}));
}

TEST(FakeLibrary, FindingADeviceByName) {
  const GgmlDeviceList list = std::vector<GgmlDevice>{
      {"CPU", "", 0, 0}, {"Vulkan0", "", 1, 1}, {"MTL0", "", 1, 1}, {"iGPU", "", 2, 2}};
  // Blanks around the wanted name and its letter case do not matter, and part of a name is enough:
  // " CP " finds CPU. An empty name, or one that fits no device such as "cuda", falls back to
  // Vulkan0, the first device of kind 1.
  const struct {
    std::string_view wanted;
    std::optional<std::string> found;
  } cases[] = {
      {"cpu", "CPU"},   {" CP ", "CPU"}, {"metal", "MTL0"},   {"vulk", "Vulkan0"},
      {"igpu", "iGPU"}, {"", "Vulkan0"}, {"cuda", "Vulkan0"},
  };
  for (const auto& c : cases) {
    const std::optional<GgmlDevice> device = find_ggml_backend_device(list, c.wanted);
    EXPECT_EQ(device ? std::optional(device->name) : std::nullopt, c.found) << c.wanted;
  }
  // A wanted CPU has no fall-back: with only a GPU listed the answer is none.
  EXPECT_EQ(find_ggml_backend_device(std::vector<GgmlDevice>{{"Vulkan0", "", 1, 1}}, "cpu"),
            std::nullopt);
}

TEST(FakeLibrary, ThePreferenceIsSetOnceOnASessionOpenOnly) {
  testing::fake_script() = {};
  const std::filesystem::path packaged = model_file_path({}, ModelId::PocketsphinxEnUs);
  ASSERT_TRUE(open_asr_session(builtin_speech_library(), packaged).has_value());
  EXPECT_TRUE(testing::fake_script().gpu_backend_calls.empty());

  const SpeechLibrary& library = testing::fake_library();
  // Each session is a temporary destroyed at the end of its statement, which is why sessions_open
  // is back at 0 below. The second open must not add another "vulkan" entry.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(open_asr_session(library, "/models/m.gguf").has_value());
  EXPECT_EQ(testing::fake_script().gpu_backend_calls, std::vector<std::string>{"vulkan"});
  EXPECT_EQ(testing::fake_script().sessions_open, 0);
}

TEST(FakeLibrary, AFailedOpenNamesTheLibrarysBackends) {
  testing::fake_script() = {};
  testing::fake_script().session_open_fails = true;
  // Long enough to show a cut if the names passed through a short buffer; the error must carry all
  // 300 letters.
  testing::fake_script().available_backends = std::string(300, 'b');
  const auto session = open_asr_session(testing::fake_library(), "/models/m.gguf");
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(transcribe_error_text(session.error()),
            "failed to load transcription model: Failed to open /models/m.gguf. Library was built "
            "with: [" +
                std::string(300, 'b') + "]");
  // The script still makes opens fail, yet the error speaks of the path, so the UTF-8 check comes
  // before the open.
  const auto refused = open_asr_session(testing::fake_library(), std::string("/m\xff.gguf"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "non-UTF-8 path: /m\xff.gguf");
}

TEST(FakeLibrary, SessionWordsComeBackInSeconds) {
  testing::fake_script() = {};
  // Times in the script are hundredths of a second: 10 to 55 comes back as 0.10 to 0.55, and 210
  // as 2.10.
  testing::fake_script().session_segments = {{{"one", 10, 55}, {"two", 60, 90}},
                                             {{"three", 150, 210}}};
  testing::fake_script().progress_calls = {{1, 4}, {4, 4}};
  auto session = open_asr_session(testing::fake_library(), "/models/m.gguf");
  ASSERT_TRUE(session.has_value());
  const std::vector<float> samples(1600, 0.1f);
  std::vector<std::pair<int32_t, int32_t>> progress;
  const auto segments = session->transcribe_chunked(
      samples, "de", [&](int32_t step, int32_t total) { progress.emplace_back(step, total); });
  ASSERT_TRUE(segments.has_value());
  EXPECT_EQ(*segments, (std::vector<SessionSegment>{
                           {{{"one", 0.10, 0.55}, {"two", 0.60, 0.90}}},
                           {{{"three", 1.50, 2.10}}},
                       }));
  EXPECT_EQ(progress, testing::fake_script().progress_calls);
  EXPECT_EQ(testing::fake_script().session_language, "de");
  EXPECT_EQ(testing::fake_script().session_sample_count, 1600u);
  // The callback refers to the local progress vector, so the library must not keep it after the
  // call returns.
  EXPECT_TRUE(testing::fake_script().callback_removed);
  EXPECT_EQ(testing::fake_script().results_open, 0);

  testing::fake_script().result_fails = true;
  const auto failed = session->transcribe_chunked(samples, std::nullopt, nullptr);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(transcribe_error_text(failed.error()),
            "transcription failed: crispasr_session_transcribe_chunked failed for backend "
            "parakeet");
}

TEST(FakeLibrary, LanguageIdentificationAcceptsHalfSureAnswers) {
  const testing::TempDir models;
  const std::vector<float> samples(320, 0.2f);
  // The floor is inclusive: 0.5 is accepted, 0.49 is not. "auto" counts in any letter case but not
  // with blanks, so " auto" is passed on as a language name. The last column is the number of
  // identification calls: a rejected answer still costs 1, a missing model file 0.
  const struct {
    std::optional<std::string> requested;
    bool lid_file;
    int32_t rc;
    float confidence;
    ChosenLanguage chosen;
    int calls;
  } cases[] = {
      {std::nullopt, true, 0, 0.5f, {"fr", "fr"}, 1},
      {"AUTO", true, 0, 0.9f, {"fr", "fr"}, 1},
      {"", true, 0, 0.9f, {"fr", "fr"}, 1},
      {" auto", true, 0, 0.9f, {" auto", std::nullopt}, 0},
      {"Sv", true, 0, 0.9f, {"Sv", std::nullopt}, 0},
      {std::nullopt, true, 0, 0.49f, {}, 1},
      {std::nullopt, true, 2, 0.9f, {}, 1},
      {std::nullopt, false, 0, 0.9f, {}, 0},
  };
  for (const auto& c : cases) {
    // An earlier row may have written the model file; left in place, it would still be there for
    // the last row.
    std::filesystem::remove(models / "ecapa-lid-107-f16.gguf");
    if (c.lid_file) models.write("ecapa-lid-107-f16.gguf", "lid");
    testing::fake_script() = {};
    testing::fake_script().lid_code = "fr";
    testing::fake_script().lid_rc = c.rc;
    testing::fake_script().lid_confidence = c.confidence;
    EXPECT_EQ(resolve_transcription_language(c.requested, samples, models.path()), c.chosen)
        << c.requested.value_or("<none>") << " " << c.confidence;
    EXPECT_EQ(testing::fake_script().lid_calls, c.calls);
  }
  EXPECT_EQ(testing::fake_script().lid_model_path, "");
  models.write("ecapa-lid-107-f16.gguf", "lid");
  // lid_rc is still 0 from the last row, so with full confidence only the invalid UTF-8 can cause
  // the rejection.
  testing::fake_script().lid_code = std::string("\xff\xfe");
  testing::fake_script().lid_confidence = 1.0f;
  EXPECT_EQ(resolve_transcription_language(std::nullopt, samples, models.path()), ChosenLanguage{});
  EXPECT_EQ(testing::fake_script().lid_model_path, (models / "ecapa-lid-107-f16.gguf").string());
}

TEST(FakeLibrary, TheProcessDeviceListIsBuiltOnce) {
  testing::fake_script() = {};
  testing::fake_script().devices = {{"CPU", "", 0}, {"Vulkan0", "", 1}};
  const AsrBackend first = detect_asr_backend();
  // Taking the GPU out of the script must change nothing now, because the list has already been
  // read.
  testing::fake_script().devices = {{"CPU", "", 0}};
  EXPECT_EQ(detect_asr_backend(), first);
  EXPECT_EQ(clone_gpu_device_list(), ggml_device_list());
}

// ---- the minimal build of the fake: no device type, no preference call ----

TEST(MinimalLibrary, WithoutTheDeviceTypeCallRecognitionRunsOnTheCpu) {
  // A GPU is scripted so that a CPU answer can only come from the missing call, whose name the
  // list holds in place of devices.
  testing::fake_script().devices = {{"CPU", "", 0}, {"Vulkan0", "", 1}};
  EXPECT_EQ(std::get<std::string>(ggml_device_list()), "ggml_backend_dev_type");
  EXPECT_EQ(detect_asr_backend(), AsrBackend::Cpu);
  EXPECT_EQ(detect_asr_backend(), AsrBackend::Cpu);
}

// The capture has to start before the first open in this process, since the line is printed once
// and later opens are silent.
TEST(MinimalLibrary, AMissingPreferenceCallIsPrintedOnce) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(open_asr_session(testing::fake_library(), "/models/m.gguf").has_value());
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(kGpuPreferenceMissingLine) + "\n");
  EXPECT_FALSE(set_gpu_backend_preference("vulkan"));
}

}  // namespace
}  // namespace vc
