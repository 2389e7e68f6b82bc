/*
 * Checks the parts of the source scans that the router relies on: the cancellation texts, the sink
 * totals, the window and prefix rules, and how a raised flag ends a job. The first two tests are
 * pure value checks; the last one generates a short WAV file and runs the real jobs on it. No
 * dispatcher or project is involved, since the jobs take plain values.
 */
#include "core/ipc/source_scan_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ipc/scan_kinds.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(ScanKinds, EachKindCancelsWithItsText) {
  const struct {
    ScanKind kind;
    std::string_view text;
  } cases[] = {
      {ScanKind::Reactions, "reaction scan was cancelled before it finished"},
      {ScanKind::Waveform, "waveform scan was cancelled before it finished"},
      {ScanKind::Diarize, "speaker identification was cancelled"},
      {ScanKind::Analysis, "audio analysis was cancelled before it finished"},
      {ScanKind::Audition, "the A / B was cancelled before it finished"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_cancelled_error(c.kind),
              (IpcError{IpcErrorCode::Cancelled, std::string(c.text)}));
    // Each row's registry index must equal its enum value, so reordering one without the other
    // fails here.
    EXPECT_EQ(scan_kind_row(c.kind).registry_index, static_cast<size_t>(c.kind));
  }
}

TEST(SourceScans, RouterSinksWindowsAndPrefixes) {
  EXPECT_EQ(waveform_scan_sink(3'000'000, nullptr, nullptr).total_micros, 6'000'000);
  // kMax / 2 + 1 is 2^62, the smallest duration whose double no longer fits in int64.
  EXPECT_EQ(waveform_scan_sink(kMax / 2 + 1, nullptr, nullptr).total_micros, kMax);
  EXPECT_EQ(reaction_scan_sink(3'000'000, nullptr, nullptr).total_micros, 3'000'000);

  // One missing or negative bound is enough to give no window.
  const struct {
    std::optional<int64_t> start, end;
    std::optional<MicrosWindow> window;
  } windows[] = {
      {0, 500'000, MicrosWindow{0, 500'000}},
      {std::nullopt, 500'000, std::nullopt},
      {0, std::nullopt, std::nullopt},
      {-5, 500'000, std::nullopt},
      {0, -1, std::nullopt},
  };
  for (const auto& w : windows) EXPECT_EQ(router_waveform_window(w.start, w.end), w.window);

  const struct {
    uint32_t asked;
    double seconds;
  } prefixes[] = {{0, 1}, {1, 1}, {30, 30}, {60, 60}, {600, 60}, {4294967295u, 60}};
  // The last case is the largest uint32, so the whole range of requests ends at 60.
  for (const auto& p : prefixes) EXPECT_EQ(clamp_prefix_secs(p.asked), p.seconds) << p.asked;
}

TEST(SourceScans, ARaisedFlagEndsTheRouterJobsCancelled) {
  const testing::TempDir dir;
  const std::filesystem::path wav =
      make_media(dir, "tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=3");
  // The flag is already true when the job starts, so the result does not depend on timing. Each
  // call makes a new sink with its own flag, so the two jobs share nothing.
  const auto raised = [] {
    return new_scan_sink(3'000'000, std::make_shared<std::atomic<bool>>(true), nullptr);
  };
  ScanSink waveform = raised();
  const auto peaks = get_waveform_peaks_job(wav, std::nullopt, 8, 3'000'000, waveform, {});
  ASSERT_FALSE(peaks);
  EXPECT_EQ(peaks.error(),
            (IpcError{IpcErrorCode::Cancelled, "waveform scan was cancelled before it finished"}));
  ScanSink reactions = raised();
  const auto candidates = detect_reactions_job(wav, std::nullopt, std::nullopt, reactions);
  ASSERT_FALSE(candidates);
  EXPECT_EQ(candidates.error(),
            (IpcError{IpcErrorCode::Cancelled, "reaction scan was cancelled before it finished"}));
}

}  // namespace
}  // namespace vc
