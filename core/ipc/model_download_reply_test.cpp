/*
 * Runs the download reply with peers that record what they receive and whose fetch fails at once,
 * so no network is needed. The fetch counter separates requests refused beforehand from downloads
 * that were tried. The report and progress helpers are also called directly, for causes and byte
 * counts this fetch cannot produce.
 */
#include "core/ipc/model_download_reply.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

using testing::TempDir;

struct Recorded {
  int fetches = 0;
  std::vector<events::DownloadProgress> progress;
  std::vector<DownloadFailureReport> reports;
};

// The callbacks keep a reference to recorded, so it must outlive the peers made from it.
ModelDownloadPeers refusing_peers(Recorded& recorded) {
  return {[&recorded](std::string_view,
                      uint64_t) -> std::expected<std::unique_ptr<ModelBody>, FetchFailure> {
            // Counted on each call, so retries show up in the number.
            ++recorded.fetches;
            return std::unexpected(FetchFailure{"connection refused"});
          },
          [&recorded](events::DownloadProgress event) { recorded.progress.push_back(event); },
          [&recorded](const DownloadFailureReport& report) { recorded.reports.push_back(report); }};
}

TEST(ModelDownloadReply, RefusalsComeBeforeAnyRequest) {
  const TempDir dir;
  const std::string models = dir.path().string();
  struct Case {
    ops::ModelDownload request;
    IpcError expected;
    int fetches;
  };
  // The address is quoted in the refusal without its query: the request has one after m.bin, and
  // the expected message stops before it.
  const std::string invalid = "url must be an https address, got ";
  // The folder with a NUL byte needs its length of 3 spelled out, or the string would end at "a".
  // The pocketsphinx-en-us row passes the request checks and is refused later, as download_failed,
  // yet still without a fetch. Only the last row reaches the fetch, once for each of the 3
  // attempts.
  const std::vector<Case> cases = {
      {{"tiny", {models}, "https://models.test/m.bin"},
       {IpcErrorCode::InvalidCommand, "unknown transcription model id: tiny"},
       0},
      {{"lid-ecapa", {models}, "http://models.test/m.bin?token=secret"},
       {IpcErrorCode::InvalidCommand, invalid + "\"http://models.test/m.bin\""},
       0},
      {{"lid-ecapa", {std::string("a\0b", 3)}, "https://models.test/m.bin"},
       {IpcErrorCode::InvalidCommand, "models_dir must not contain a NUL byte, got \"a\\0b\""},
       0},
      {{"pocketsphinx-en-us", {models}, "https://models.test/m.bin"},
       {IpcErrorCode::DownloadFailed,
        "model 'pocketsphinx-en-us' comes with the system package pocketsphinx-en-us and is not "
        "downloaded"},
       0},
      {{"lid-ecapa", {models}, "https://models.test/m.bin"},
       {IpcErrorCode::DownloadFailed,
        "download of lid-ecapa failed after 3 attempt(s): connection refused"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.message);
    // Fresh for each case, so the counts do not add up across rows.
    Recorded recorded;
    const auto reply = model_download_reply(c.request, refusing_peers(recorded));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.expected);
    EXPECT_EQ(recorded.fetches, c.fetches);
    // Holds for the tried download too, as its fetch never delivers a body.
    EXPECT_TRUE(recorded.progress.empty());
  }
}

TEST(ModelDownloadReply, SpentBudgetsAndMismatchesAreReported) {
  const TempDir dir;
  Recorded recorded;
  ASSERT_FALSE(model_download_reply({"lid-ecapa", {dir.path().string()}, "https://m.test/x"},
                                    refusing_peers(recorded)));
  const std::vector<DownloadFailureReport> expected = {
      {"lid-ecapa", "retries_exhausted", "3 attempts, last error: connection refused"}};
  // Three failed attempts make one report, not three.
  EXPECT_EQ(recorded.reports, expected);

  EXPECT_EQ(download_failure_report(
                DownloadError{DownloadError::ChecksumMismatch{ModelId::LargeV3, "aa", "bb"}}),
            (DownloadFailureReport{"large-v3", "checksum_mismatch", "expected aa, got bb"}));
  // A wrong size and a local write error are failures as well, but they fall to the generic branch
  // and give no report.
  EXPECT_EQ(
      download_failure_report(DownloadError{DownloadError::SizeMismatch{ModelId::LargeV3, 1, 2}}),
      std::nullopt);
  EXPECT_EQ(download_failure_report(DownloadError{IoError{5, "could not write m.bin"}}),
            std::nullopt);
}

TEST(ModelDownloadReply, ProgressIsAFractionOfAKnownTotal) {
  // The total comes first, then the bytes done: 1000 of 4000 is 0.25. Both this and 1.25 are exact
  // in a float, so plain equality works.
  EXPECT_EQ(download_progress_event(ModelId::LidEcapa, {4000, 1000}),
            (events::DownloadProgress{"lid-ecapa", 0.25f, false}));
  EXPECT_EQ(download_progress_event(ModelId::LidEcapa, {4000, 5000}),
            (events::DownloadProgress{"lid-ecapa", 1.25f, false}));
  // Without a total the 1000 bytes leave no trace in the fraction; the flag alone tells this from
  // a download at its start.
  EXPECT_EQ(download_progress_event(ModelId::LidEcapa, {std::nullopt, 1000}),
            (events::DownloadProgress{"lid-ecapa", 0.0f, true}));
}

}  // namespace
}  // namespace vc
