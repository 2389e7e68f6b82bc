/*
 * Checks the order of the attempts, the early stop and both summaries on faked machines. For each
 * case the fake attempt answers from the set of working pairs, the listener records the steps, and
 * the resulting report is summed up and compared. The second test checks the backend mapping from
 * a table and then from a report filled by hand.
 */
#include "core/export/hw_accel_probe.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vc {
namespace {

using K = HwKind;

struct Step {
  HwKind kind;
  HwRole role;
  bool available;
  bool operator==(const Step&) const = default;
};

// Each role stops at its first working kind, and steps lists what was tried up to there. With QSV
// decode and NVENC that is three steps: NvdecCuvid fails, IntelQsv works, then Nvenc works, so
// Vulkan and D3d11va are not reached.
struct ProbeCase {
  const char* machine;
  std::set<std::pair<HwKind, HwRole>> working;
  std::vector<Step> steps;
  HwAccelSelection selection;
};

constexpr HwRole D = HwRole::Decode;
constexpr HwRole E = HwRole::Encode;

TEST(HwAccelProbe, StepsAndSelectionOverFakedMachines) {
  const ProbeCase cases[] = {
      {"NVIDIA",
       {{K::NvdecCuvid, D}, {K::Nvenc, E}},
       {{K::NvdecCuvid, D, true}, {K::Nvenc, E, true}},
       {K::NvdecCuvid, K::Nvenc, TransferMode::SameApi, false}},
      {"only D3D11VA and AMF",
       {{K::D3d11va, D}, {K::Amf, E}},
       {{K::NvdecCuvid, D, false},
        {K::IntelQsv, D, false},
        {K::Vulkan, D, false},
        {K::D3d11va, D, true},
        {K::Nvenc, E, false},
        {K::Amf, E, true}},
       {K::D3d11va, K::Amf, TransferMode::SameApi, false}},
      {"QSV decode with NVENC",
       {{K::IntelQsv, D}, {K::Nvenc, E}},
       {{K::NvdecCuvid, D, false}, {K::IntelQsv, D, true}, {K::Nvenc, E, true}},
       {K::IntelQsv, K::Nvenc, TransferMode::CpuRoundtrip, false}},
      {"decode without an encoder",
       {{K::NvdecCuvid, D}},
       {{K::NvdecCuvid, D, true},
        {K::Nvenc, E, false},
        {K::Amf, E, false},
        {K::IntelQsv, E, false}},
       {K::NvdecCuvid, std::nullopt, std::nullopt, false}},
      {"no hardware",
       {},
       {{K::NvdecCuvid, D, false},
        {K::IntelQsv, D, false},
        {K::Vulkan, D, false},
        {K::D3d11va, D, false},
        {K::Nvenc, E, false},
        {K::Amf, E, false},
        {K::IntelQsv, E, false}},
       {std::nullopt, std::nullopt, std::nullopt, true}},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.machine);
    std::vector<Step> steps;
    const HwProbeReport report = probe_hw_accel(
        [&](HwKind kind, HwRole role, const std::optional<std::string>& failure) {
          // The listener gets a failure text or nothing, so an empty optional means the attempt
          // worked.
          steps.push_back({kind, role, !failure});
          if (failure) {
            // The fake attempt's reason must reach the listener unchanged.
            EXPECT_EQ(*failure, "absent here");
          }
        },
        [&](HwKind kind, HwRole role) -> std::expected<void, std::string> {
          if (c.working.contains({kind, role})) return {};
          return std::unexpected("absent here");
        });
    EXPECT_EQ(steps, c.steps);
    // The report keeps one entry per attempt told: without hardware, 4 for decoding and 3 for
    // encoding, matching the 7 steps.
    EXPECT_EQ(report.decode_attempts.size() + report.encoder_attempts.size(), c.steps.size());
    EXPECT_EQ(hw_accel_selection(report), c.selection);
  }
}

TEST(HwAccelProbe, SpeechBackendWantedByTheDecodeKind) {
  const std::pair<std::optional<HwKind>, AsrBackend> table[] = {
      {std::nullopt, AsrBackend::Cpu},   {K::VideoToolbox, AsrBackend::Metal},
      {K::NvdecCuvid, AsrBackend::Cuda}, {K::Nvenc, AsrBackend::Cuda},
      {K::IntelQsv, AsrBackend::Vulkan}, {K::Vulkan, AsrBackend::Vulkan},
      {K::D3d11va, AsrBackend::Vulkan},  {K::Amf, AsrBackend::Vulkan},
  };
  for (const auto& [kind, backend] : table) EXPECT_EQ(asr_backend_for_decode_kind(kind), backend);

  // Setting decode_kind is enough, as the summary reads nothing else from the report. Detected and
  // effective may differ, and software_fallback follows the effective one.
  HwProbeReport nvidia;
  nvidia.decode_kind = K::NvdecCuvid;
  EXPECT_EQ(transcription_backend_selection(nvidia, AsrBackend::Cpu),
            (TranscriptionBackendSelection{AsrBackend::Cuda, AsrBackend::Cpu, true}));
  EXPECT_EQ(transcription_backend_selection(nvidia, AsrBackend::Cuda),
            (TranscriptionBackendSelection{AsrBackend::Cuda, AsrBackend::Cuda, false}));
}

}  // namespace
}  // namespace vc
