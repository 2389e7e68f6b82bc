#include "core/media/scan_sink.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(ScanSink, ReportingProgress) {
  std::vector<float> fractions;
  int heartbeats = 0;
  auto sink_of = [&](int64_t total) {
    ScanSink sink = new_scan_sink(total, std::make_shared<std::atomic<bool>>(false),
                                  [&](float fraction) { fractions.push_back(fraction); });
    sink.heartbeat = [&] { ++heartbeats; };
    return sink;
  };

  {  // a rate of 0 changes nothing
    ScanSink sink = sink_of(1000000);
    EXPECT_TRUE(report_scan_progress(sink, 48000, 0));
    EXPECT_EQ(sink.processed_micros, 0);
    EXPECT_EQ(sink.last_percent, -1);
  }
  {  // a fraction only when the whole percent grows, never 1.0
    ScanSink sink = sink_of(1000000);
    fractions.clear();
    EXPECT_TRUE(report_scan_progress(sink, 160, 16000));    // 10 ms: 1 %
    EXPECT_TRUE(report_scan_progress(sink, 80, 16000));     // 15 ms: still 1 %
    EXPECT_TRUE(report_scan_progress(sink, 8000, 16000));   // 515 ms: 51 %
    EXPECT_TRUE(report_scan_progress(sink, 16000, 16000));  // past the end
    EXPECT_EQ(fractions, (std::vector<float>{0.01f, 0.515f}));
    EXPECT_EQ(sink.last_percent, 51);
    EXPECT_EQ(sink.processed_micros, 1515000);
  }
  {  // a heartbeat after more than 10 s of media
    ScanSink sink = sink_of(0);
    heartbeats = 0;
    EXPECT_TRUE(report_scan_progress(sink, 10 * 8000 - 1, 8000));  // just under 10 s
    EXPECT_EQ(heartbeats, 0);
    EXPECT_TRUE(report_scan_progress(sink, 1, 8000));
    EXPECT_EQ(heartbeats, 1);
    EXPECT_EQ(sink.last_heartbeat_micros, 10000000);
    EXPECT_TRUE(report_scan_progress(sink, 10 * 8000, 8000));
    EXPECT_EQ(heartbeats, 2);
    EXPECT_EQ(sink.last_percent, -1);  // no total, no fraction
  }
  {  // saturating at the largest time
    ScanSink sink = sink_of(0);
    EXPECT_TRUE(report_scan_progress(sink, UINT64_MAX, 1));
    EXPECT_TRUE(report_scan_progress(sink, UINT64_MAX, 1));
    EXPECT_EQ(sink.processed_micros, INT64_MAX);
  }
  {  // a cancel answers false; an inert sink always goes on
    ScanSink sink = sink_of(1000000);
    sink.cancel->store(true);
    EXPECT_FALSE(report_scan_progress(sink, 1, 16000));
    EXPECT_FALSE(report_scan_progress(sink, 1, 0));
    ScanSink inert;
    EXPECT_TRUE(report_scan_progress(inert, 1, 16000));
  }
  EXPECT_EQ(new_scan_sink(-5, nullptr, {}).total_micros, 0);
}

TEST(ScanSink, HoldsItsReadTicketUntilDropped) {
  const std::filesystem::path key = "/scan/sink.mp4";
  {
    ScanSink sink =
        attach_read_ticket(new_scan_sink(0, nullptr, {}),
                           *acquire_read_ticket(key, false, std::chrono::milliseconds(20), {}, {}));
    EXPECT_EQ(read_gate_queue_depth(key), 1u);
  }
  EXPECT_EQ(read_gate_queue_depth(key), 0u);
}

}  // namespace
}  // namespace vc
