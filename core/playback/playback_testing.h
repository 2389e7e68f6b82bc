// For tests: render plans over a source, programme audio made and decoded by
// the ffmpeg command, and the samples a walk hands out.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "core/edit/render_plan.h"
#include "core/media/crossfade_mix.h"
#include "core/media/media_testing.h"
#include "core/playback/render_stream.h"

namespace vc::testing {

// Play steps over the source ranges, with a crossfade of the given length
// after each of the first `fades.size()` of them.
inline RenderPlan plan_of(const std::vector<TimeRange>& plays,
                          const std::vector<Rational>& fades = {}) {
  RenderPlan plan;
  for (size_t j = 0; j < plays.size(); ++j) {
    plan.steps.emplace_back(PlayStep{{}, plays[j]});
    if (j < fades.size() && j + 1 < plays.size()) {
      plan.steps.emplace_back(CrossfadeStep{{{}, plays[j].end, plays[j + 1].start, fades[j]}});
    }
  }
  return plan;
}

// A mono WAV of 32-bit floats at the rate that never crosses zero, so that
// silence around it is told apart.
inline std::filesystem::path make_programme_wav(const TempDir& dir, uint32_t rate, double seconds) {
  return make_media(dir, "programme.wav",
                    "-f lavfi -i \"aevalsrc=0.25+0.2*sin(2*PI*330*t)+0.05*sin(2*PI*3*t):s=" +
                        std::to_string(rate) + ":d=" + std::to_string(seconds) +
                        "\" -c:a pcm_f32le");
}

// Samples [start, end) of the file's mono stream, as the ffmpeg command decodes them.
inline std::vector<float> ffmpeg_samples(const TempDir& dir, const std::filesystem::path& source,
                                         int64_t start, int64_t end) {
  const std::filesystem::path raw = dir / "range.f32";
  const CommandOutput run = run_command(
      "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + source.string() +
      "' -af atrim=start_sample=" + std::to_string(start) + ":end_sample=" + std::to_string(end) +
      " -ac 1 -f f32le '" + raw.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string bytes = run_command("cat '" + raw.string() + "'").out;
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// What the stream's steps sound like, decoded by the command and mixed.
inline std::vector<float> expected_programme(const TempDir& dir,
                                             const std::filesystem::path& source,
                                             const RenderStream& stream) {
  std::vector<float> out;
  for (const StreamStep& step : stream.steps) {
    if (const auto* play = std::get_if<StreamPlay>(&step)) {
      const auto part = ffmpeg_samples(dir, source, play->start_frame, play->end_frame);
      out.insert(out.end(), part.begin(), part.end());
      continue;
    }
    const auto& fade = std::get<StreamCrossfade>(step);
    const auto outgoing = ffmpeg_samples(dir, source, fade.out_start, fade.out_start + fade.frames);
    const auto incoming = ffmpeg_samples(dir, source, fade.in_start, fade.in_start + fade.frames);
    const auto mixed =
        mix_equal_power_crossfade(outgoing, incoming, fade.window.duration, stream.sample_rate, 1);
    out.insert(out.end(), mixed.begin(), mixed.end());
  }
  return out;
}

// Samples equal to within float rounding of a decode.
inline void expect_samples_near(const std::vector<float>& actual,
                                const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_NEAR(actual[i], expected[i], 1e-6f) << "sample " << i;
  }
}

}  // namespace vc::testing
