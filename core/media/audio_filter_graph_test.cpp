/*
 * Builds graphs with the real libavfilter and checks the fields of the result and the error texts.
 * No audio is pushed through them: success here means that the chain parsed and its formats could
 * be negotiated.
 */
#include "core/media/audio_filter_graph.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace vc {
namespace {

TEST(AudioFilterGraph, BuildsTheLoudnessChain) {
  auto graph = build_audio_filter_graph(48000, 2, "ebur128=metadata=1:peak=true", true);
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // graph that was built.
  ASSERT_TRUE(graph) << loudness_graph_error_text(graph.error());
  EXPECT_NE(graph->source, nullptr);
  EXPECT_NE(graph->sink, nullptr);
  // The comparison also fails when the optional mask is empty.
  EXPECT_EQ(graph->layout_mask, AV_CH_LAYOUT_STEREO);
  EXPECT_EQ(graph->sample_rate, 48000u);
  EXPECT_EQ(graph->samples_fed, 0);
  EXPECT_TRUE(graph->keep_output);
  EXPECT_TRUE(graph->output_samples.empty() && graph->output_metadata.empty());
}

TEST(AudioFilterGraph, ZeroRateAndChannelsCountAsOne) {
  // The count is raised to 1 before the default layout is chosen, which is why the mask below is
  // mono.
  auto graph = build_audio_filter_graph(0, 0, "anull", false);
  ASSERT_TRUE(graph) << loudness_graph_error_text(graph.error());
  EXPECT_EQ(graph->sample_rate, 1u);
  EXPECT_EQ(graph->channels, 1u);
  EXPECT_EQ(graph->layout_mask, AV_CH_LAYOUT_MONO);
}

TEST(AudioFilterGraph, ABadChainIsAGraphError) {
  // MissingFilter is kept for the two end filters the builder looks up itself; an unknown name
  // inside the chain fails in the parser and comes back as a GraphFailure.
  auto unknown = build_audio_filter_graph(48000, 1, "nosuchfilter=1", false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(loudness_graph_error_text(unknown.error()),
            "loudness filter graph error: Invalid argument");
  auto bad_option = build_audio_filter_graph(48000, 1, "ebur128=nosuchoption=1", false);
  ASSERT_FALSE(bad_option);
  EXPECT_TRUE(
      loudness_graph_error_text(bad_option.error()).starts_with("loudness filter graph error: "));
}

// loudnorm leaves its output layout open; the sink pins it to the input's.
TEST(AudioFilterGraph, BuildsAChainThatLeavesTheLayoutOpen) {
  // The three counts stand for mono, stereo and 5.1. EXPECT lets the remaining counts run after
  // one has failed, and the message names the count.
  for (const int channels : {1, 2, 6}) {
    const auto built = build_audio_filter_graph(
        48000, static_cast<uint16_t>(channels),
        "loudnorm=I=-16.00:TP=-1.0:LRA=11:linear=true,aresample=48000", true);
    EXPECT_TRUE(built) << channels << ": " << loudness_graph_error_text(built.error());
  }
}

TEST(AudioFilterGraph, ErrorTexts) {
  EXPECT_EQ(loudness_graph_error_text(MissingFilter{"abuffer"}),
            "libavfilter abuffer is unavailable in this FFmpeg build");
  EXPECT_EQ(loudness_graph_error_text(GraphFailure{AVERROR(EINVAL)}),
            "loudness filter graph error: Invalid argument");
  // The builder does not return this alternative, so its text is checked from a hand-made value.
  EXPECT_EQ(loudness_graph_error_text(MissingMeasurement{"lavfi.r128.I"}),
            "ebur128 produced no lavfi.r128.I metadata");
}

}  // namespace
}  // namespace vc
