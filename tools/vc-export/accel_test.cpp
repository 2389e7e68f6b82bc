// vc-export probe and report end to end, on this machine (no GPU) and in a
// fresh process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "tools/vc-export/tool_run_testing.h"

namespace vc {
namespace {

using testing::lines_of;
using testing::TempDir;
using testing::ToolRun;

// Status and line count are checked before the skip, so they are still tested on a machine that
// has video hardware.
TEST(VcExportProbe, EveryAttemptUnavailableOnAMachineWithoutVideoHardware) {
  TempDir dir;
  const ToolRun run = testing::run_export_tool(dir, "probe");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  // Seven attempts, four decode and three encode, plus the two summary lines.
  ASSERT_EQ(lines.size(), 9u) << run.out;
  for (const std::string& line : lines) {
    // The opening quote in the search text matters: "unavailable" in quotes does not contain it,
    // so only a step that succeeded matches.
    if (line.find("\"available\"") != std::string::npos) GTEST_SKIP() << "video hardware here";
  }
  // These are prefixes in the order the attempts must print. Each stops inside the reason, leaving
  // the rest of the failure text free to differ between machines.
  const std::string steps[] = {
      R"({"api":"nvdecCuvid","operation":"decode","status":"unavailable","reason":"av_hwdevice_ctx_create returned )",
      R"({"api":"intelQsv","operation":"decode","status":"unavailable","reason":"av_hwdevice_ctx_create returned )",
      R"({"api":"vulkan","operation":"decode","status":"unavailable","reason":"av_hwdevice_ctx_create returned )",
      R"({"api":"d3d11va","operation":"decode","status":"unavailable","reason":"av_hwdevice_ctx_create returned )",
      R"({"api":"nvenc","operation":"encode","status":"unavailable","reason":"h264_nvenc )",
      R"({"api":"amf","operation":"encode","status":"unavailable","reason":"h264_amf )",
      R"({"api":"intelQsv","operation":"encode","status":"unavailable","reason":"h264_qsv )",
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_TRUE(lines[i].starts_with(steps[i])) << lines[i];
  }
  // With every attempt failed, each choice must be null and the fallback set, so the whole line
  // can be compared.
  EXPECT_EQ(lines[7],
            R"({"decode":null,"encode":null,"transfer_mode":null,"software_fallback":true})");
  // The match ends just before the effective backend's value, which is left open; only the
  // detected one must be cpu.
  EXPECT_TRUE(lines[8].starts_with(R"({"detected":"cpu","effective":")")) << lines[8];
}

// The "unknown" rows depend on the tool running as its own process, where the report command is
// the only thing run.
TEST(VcExportReport, AFreshProcessHasDoneNothingYet) {
  TempDir dir;
  const ToolRun run = testing::run_export_tool(dir, "report");
  ASSERT_EQ(run.status, 0) << run.err;
  // The transcription and diarization rows are given only by subsystem name, so their status is
  // not checked. The bracket in the first part and the one in the last pin both ends of the array.
  const std::string expected[] = {
      R"([{"subsystem":"videoDecode","status":{"state":"unknown","reason":"nothing has been decoded yet in this session"},"evidence":"probedNow"},)",
      R"({"subsystem":"videoEncode","status":{"state":"unknown","reason":"nothing has been exported yet in this session"},"evidence":"probedNow"},)",
      R"({"subsystem":"videoScale","status":{"state":"unknown","reason":"nothing has been scaled yet in this session"},"evidence":"probedNow"},)",
      R"({"subsystem":"transcription",)",
      R"({"subsystem":"diarization",)",
      R"({"subsystem":"audioCleanup","status":{"state":"cpuByDesign","reason":"audio cleanup uses a classical spectral noise suppressor on the CPU; this build ships no neural model"},"evidence":"buildConfig"},)",
      R"({"subsystem":"autoFraming","status":{"state":"cpuByDesign","reason":"ADR-032 requires CPU inference so crop positions stay identical across platforms"},"evidence":"buildConfig"},)",
      R"({"subsystem":"captionBurnIn","status":{"state":"cpuByDesign","reason":"libass rasterises on the CPU and the frame blend is scalar CPU code; ADR-031 uses no GPU filter"},"evidence":"buildConfig"}])",
  };
  // Each search starts after the previous match, so the rows must come in this order, while
  // unchecked text may lie between them.
  size_t at = 0;
  for (const std::string& part : expected) {
    const size_t found = run.out.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << run.out;
    at = found + part.size();
  }
  // The whole array has to be on one line.
  EXPECT_EQ(lines_of(run.out).size(), 1u);
}

}  // namespace
}  // namespace vc
