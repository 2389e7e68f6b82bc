/*
 * Pins the rows of the acceleration report: their order, status, evidence and exact texts. Most
 * tests fill an AccelerationInputs by hand and pass it to acceleration_rows, so the outcome
 * depends on nothing but those inputs. The inputs hold the device list by pointer, so each list is
 * a local that lives through the call. The last test instead runs a real decode and a real encoder
 * choice, then lets build_acceleration_report pick up what they left in the process.
 */
#include "core/export/acceleration_report.h"

#include <gtest/gtest.h>

#include "core/json/codec.h"
#include "core/media/encoder_choice.h"
#include "core/media/media_testing.h"
#include "core/media/video_decoder.h"

namespace vc {
namespace {

// The kind fills both of the last two fields, so a test names a device's type with one number.
GgmlDevice device(std::string name, std::string description, uint8_t kind) {
  return GgmlDevice{std::move(name), std::move(description), kind, kind};
}

// The kinds print as words in the detail texts expected below: 0 as Cpu, 1 as Gpu and 3 as Accel.
const GgmlDevice kCpu = device("CPU", "AMD Ryzen 7", 0);
const GgmlDevice kVulkanGpu = device("Vulkan0", "Radeon 780M", 1);
const GgmlDevice kBlas = device("BLAS", "Accelerate", 3);

// Builds the whole report and copies out one row, because the vector is gone when the statement
// ends. The index is the place in the order pinned by the first test, and at() throws on a missing
// row instead of reading past the end.
AccelerationRow row_of(const AccelerationInputs& inputs, size_t index) {
  return acceleration_rows(inputs).at(index);
}

TEST(AccelerationReport, EightRowsInOrderWithTheirFirstTexts) {
  const GgmlDeviceList devices = std::vector<GgmlDevice>{kCpu};
  // Only the device list is set; the decode, encode and scale slots stay empty, which stands for a
  // session where none of them has run.
  const std::vector<AccelerationRow> rows = acceleration_rows({.devices = &devices});
  std::vector<std::string> names;
  for (const AccelerationRow& row : rows) names.push_back(row.subsystem);
  EXPECT_EQ(names, (std::vector<std::string>{"videoDecode", "videoEncode", "videoScale",
                                             "transcription", "diarization", "audioCleanup",
                                             "autoFraming", "captionBurnIn"}));
  // Comparing the JSON text pins the field names, their order and the spelling of the enums as
  // well as the status. An unused slot is reported with probedNow, not lastRun.
  EXPECT_EQ(to_json_text(rows[0]),
            R"({"subsystem":"videoDecode","status":{"state":"unknown","reason":"nothing has been )"
            R"(decoded yet in this session"},"evidence":"probedNow"})");
  EXPECT_EQ(
      rows[1].status,
      AccelerationStatus{AccelerationUnknown{"nothing has been exported yet in this session"}});
  EXPECT_EQ(rows[2].status,
            AccelerationStatus{AccelerationUnknown{"nothing has been scaled yet in this session"}});
  // Audio cleanup depends neither on a device nor on an earlier run, so its status is fixed and
  // its evidence is buildConfig.
  EXPECT_EQ(to_json_text(rows[5]),
            R"({"subsystem":"audioCleanup","status":{"state":"cpuByDesign","reason":"audio )"
            R"(cleanup uses a classical spectral noise suppressor on the CPU; this build ships no )"
            R"(neural model"},"evidence":"buildConfig"})");
}

TEST(AccelerationReport, DiagnosticsSlotsAfterARun) {
  const GgmlDeviceList devices = std::vector<GgmlDevice>{};
  // A hardware use becomes Accelerated with its name, and a software use becomes CpuFallback with
  // its reason. Both then count as evidence from the last run.
  AccelerationInputs inputs{.decode = BackendUse{HardwareUse{"NvdecCuvid"}},
                            .scale = BackendUse{SoftwareUse{"no scaler"}},
                            .devices = &devices};
  EXPECT_EQ(row_of(inputs, 0), (AccelerationRow{"videoDecode", Accelerated{"NvdecCuvid"},
                                                AccelerationEvidence::LastRun, std::nullopt}));
  EXPECT_EQ(row_of(inputs, 2), (AccelerationRow{"videoScale", CpuFallback{"no scaler"},
                                                AccelerationEvidence::LastRun, std::nullopt}));
  // The flag changes only the wording: libx264 reads differently with false and with true, while
  // all three choices are expected as Accelerated.
  const std::pair<EncoderChoice, std::string> encoders[] = {
      {{"libx264", false}, "libx264 — the OS encoder; the probe found no vendor encoder"},
      {{"libx264", true},
       "libx264 — the OS encoder; the probe-selected vendor encoder could not open"},
      {{"h264_nvenc", false}, "h264_nvenc — the probe-selected vendor encoder"},
  };
  for (const auto& [choice, text] : encoders) {
    inputs.encoder = choice;
    EXPECT_EQ(row_of(inputs, 1), (AccelerationRow{"videoEncode", Accelerated{text},
                                                  AccelerationEvidence::LastRun, std::nullopt}));
  }
}

TEST(AccelerationReport, TranscriptionFromTheDeviceList) {
  struct Case {
    GgmlDeviceList devices;
    AccelerationStatus status;
    std::optional<std::string> detail;
  };
  // A GPU wins over the CPU, and its name becomes the status text. The detail lists each device in
  // registry order, usable or not, and a kind without a word prints as its number, as in "odd
  // (5)". When the list holds an error string instead of devices, that string ends up in the
  // status and there is no detail.
  const Case cases[] = {
      {std::vector<GgmlDevice>{kVulkanGpu, kCpu}, Accelerated{"Vulkan0"},
       "requested vulkan; devices: Vulkan0 (Gpu), CPU (Cpu)"},
      {std::vector<GgmlDevice>{kCpu}, CpuFallback{"ggml registered no GPU device on this machine"},
       "requested vulkan; devices: CPU (Cpu)"},
      // The picker takes GPUs and the CPU only.
      {std::vector<GgmlDevice>{kBlas, device("odd", "", 5)},
       AccelerationUnknown{"the ggml device registry is empty"},
       "requested vulkan; devices: BLAS (Accel), odd (5)"},
      {std::vector<GgmlDevice>{}, AccelerationUnknown{"the ggml device registry is empty"},
       "requested vulkan; devices: "},
      {std::string("ggml_backend_dev_count"),
       AccelerationUnknown{"could not read the ggml device registry: ggml_backend_dev_count"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const AccelerationRow row = row_of({.devices = &c.devices}, 3);
    EXPECT_EQ(row.status, c.status);
    EXPECT_EQ(row.detail, c.detail);
    // A registry that could not be read or is empty still counts as probed now.
    EXPECT_EQ(row.evidence, AccelerationEvidence::ProbedNow);
  }
}

TEST(AccelerationReport, DiarizationOptInAndTheBlasDevice) {
  const GgmlDeviceList cpu_only = std::vector<GgmlDevice>{kCpu};
  const GgmlDeviceList with_blas = std::vector<GgmlDevice>{kCpu, kBlas};
  const GgmlDeviceList unreadable = std::string("ggml_backend_dev_count");
  // Shared by the cases with neither a BLAS device nor the opt-in; an unreadable registry gives
  // the same text as a list with only the CPU.
  const CpuFallback no_blas{
      "no BLAS device is registered (ggml enables BLAS only on Apple) and the GPU embedder is "
      "opt-in via CRISPASR_WESPEAKER_GPU"};
  struct Case {
    const GgmlDeviceList* devices;
    std::optional<std::string> gpu;
    std::optional<std::string> conv;
    AccelerationStatus status;
  };
  // Unset, empty and "0" leave the GPU off, while any other value tried here turns it on, "false"
  // included. The opt-in does not need the device list, so "1" works with an unreadable registry.
  // The conv value is matched by case: "direct" shuts BLAS out, "Direct" does not.
  const Case cases[] = {
      {&cpu_only, "0", std::nullopt, no_blas},
      {&cpu_only, "", std::nullopt, no_blas},
      {&unreadable, std::nullopt, std::nullopt, no_blas},
      {&unreadable, "1", std::nullopt, Accelerated{"GPU (CRISPASR_WESPEAKER_GPU)"}},
      {&cpu_only, "false", std::nullopt, Accelerated{"GPU (CRISPASR_WESPEAKER_GPU)"}},
      {&with_blas, std::nullopt, "direct",
       CpuFallback{"CRISPASR_WESPEAKER_CONV=direct disables the im2col path, so the BLAS backend "
                   "is never reached"}},
      {&with_blas, std::nullopt, "Direct", CpuWithBlas{"Accelerate"}},
  };
  for (const Case& c : cases) {
    // Names the failing case by its two settings, since all cases share the same checks.
    SCOPED_TRACE(c.gpu.value_or("(unset)") + " " + c.conv.value_or("(unset)"));
    const AccelerationRow row =
        row_of({.devices = c.devices, .wespeaker_gpu = c.gpu, .wespeaker_conv = c.conv}, 4);
    EXPECT_EQ(row.status, c.status);
    // An opt-in comes from a setting and not from a device, so its evidence differs from that of
    // the other rows.
    const bool opted_in = std::holds_alternative<Accelerated>(row.status);
    EXPECT_EQ(row.evidence,
              opted_in ? AccelerationEvidence::BuildConfig : AccelerationEvidence::ProbedNow);
    // Fallback rows already give their reason in the status; the accelerated and BLAS rows are
    // expected to carry a detail.
    EXPECT_EQ(row.detail.has_value(), !std::holds_alternative<CpuFallback>(row.status));
  }
}

TEST(AccelerationReport, ThisProcessAfterASoftwareDecodeAndTheEncoderChoice) {
  testing::TempDir dir;
  const auto source =
      testing::make_media(dir, "clip.mp4", testing::test_video_args("64x36", "10", 1));
  // The default options ask for no hardware, which is the reason expected in row 0. This call and
  // the encoder choice must come before the report, which takes no arguments and reads what they
  // recorded.
  ASSERT_TRUE(open_video_decoder(source, {}).has_value());
  ASSERT_TRUE(chosen_h264_encoder().has_value());
  const std::vector<AccelerationRow> rows = build_acceleration_report();
  EXPECT_EQ(rows[0],
            (AccelerationRow{"videoDecode",
                             CpuFallback{"hardware decode was not requested for this render"},
                             AccelerationEvidence::LastRun, std::nullopt}));
  // Supposes a machine on which the probe finds no vendor encoder.
  EXPECT_EQ(rows[1].status, AccelerationStatus{Accelerated{
                                "libx264 — the OS encoder; the probe found no vendor encoder"}});
}

}  // namespace
}  // namespace vc
