/*
 * Checks the rendered audio sample for sample against the same ranges cut by the ffmpeg command,
 * which must therefore be installed. The fixture joins those cuts with its own loop and with
 * crossfade lengths written out by hand, so the seam arithmetic is checked independently, while
 * the mixing function is the one the renderer uses. Further tests compare error texts, allow an
 * AAC source a small tolerance in length, and feed the join with made-up decodes to see where it
 * stops.
 */
#include "core/playback/render_plan_audio.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <utility>

#include "core/media/crossfade_mix.h"
#include "core/media/media_testing.h"
#include "core/playback/internal/segment_join.h"
#include "core/playback/playback_testing.h"

namespace vc {
namespace {

using testing::plan_of;

// The unset first value names no audio stream, which leaves the choice to the decoder.
constexpr AudioDecodeSpec kStereo48k{std::nullopt, 48000, 2};

// Milliseconds as a reduced fraction of a second: 1500 becomes 3/2.
Rational ms(int64_t n) {
  return rational_reduce(n, 1000);
}
TimeRange span_ms(int64_t from, int64_t to) {
  return {ms(from), ms(to)};
}

// Takes frame numbers and doubles them, as each stereo frame is two floats: frames 10 to 20 are
// samples 20 to 40.
std::vector<float> frames_of(const std::vector<float>& samples, size_t from, size_t to) {
  return {samples.begin() + static_cast<ptrdiff_t>(from * 2),
          samples.begin() + static_cast<ptrdiff_t>(to * 2)};
}

void append(std::vector<float>& to, const std::vector<float>& part) {
  to.insert(to.end(), part.begin(), part.end());
}

// Three seconds of a 48 kHz stereo chirp as 32-bit float WAV, and its ranges
// as the ffmpeg command cuts them.
class ChirpRender : public ::testing::Test {
 protected:
  // Declared before the source, whose initializer writes its file into this directory.
  testing::TempDir dir;
  // Both channels change frequency over time and differ from each other, so a shifted range or
  // swapped channels would show. Float samples are stored without rounding to integers, which
  // allows an exact comparison.
  std::filesystem::path source = testing::make_media(
      dir, "chirp.wav",
      "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*(100+400*t)*t)|0.4*sin(2*PI*(900-200*t)*t):"
      "s=48000:d=3\" -c:a pcm_f32le");

  // Each range is cut once per test, since the fixture is built anew for each.
  std::map<std::pair<int64_t, int64_t>, std::vector<float>> ranges_made;  // by milliseconds

  std::vector<float> ffmpeg_range(const TimeRange& range) {
    // The key is in whole milliseconds, 3/2 s giving 1500. Two ranges that differ by less would
    // share an entry, so this helper is only for ranges on whole milliseconds.
    const std::pair key{range.start.num * 1000 / range.start.den,
                        range.end.num * 1000 / range.end.den};
    if (const auto found = ranges_made.find(key); found != ranges_made.end()) return found->second;
    const auto seconds = [](const Rational& t) {
      return fmt::format("{:.3f}", static_cast<double>(t.num) / static_cast<double>(t.den));
    };
    // One file serves all the ranges: -y overwrites it, and its samples are read into memory
    // before the next cut.
    const std::filesystem::path raw = dir / "range.f32";
    const testing::CommandOutput run = testing::run_command(
        "ffmpeg -hide_banner -loglevel error -nostdin -y -ss " + seconds(range.start) + " -to " +
        seconds(range.end) + " -i '" + source.string() + "' -f f32le '" + raw.string() + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    return ranges_made[key] = testing::read_floats(raw);
  }

  // The ranges joined, seam j crossfading its last and first x[j] frames
  // over fades[j].
  std::vector<float> joined(const std::vector<TimeRange>& plays, const std::vector<Rational>& fades,
                            const std::vector<size_t>& x) {
    std::vector<float> out;
    std::vector<float> current = ffmpeg_range(plays[0]);
    // The frames at the head of the current range that the previous mix has already used.
    size_t in = 0;
    for (size_t j = 0; j < plays.size(); ++j) {
      const size_t frames = current.size() / 2;
      // Seams past the end of `x` are hard cuts, so a case may leave them out.
      const size_t cut = j < x.size() ? x[j] : 0;
      append(out, frames_of(current, in, frames - cut));
      if (j + 1 == plays.size()) break;
      std::vector<float> next = ffmpeg_range(plays[j + 1]);
      // Skipping a cut of 0 also keeps fades[j] from being read where the plan has no fade for
      // that seam.
      if (cut > 0) {
        append(out, mix_equal_power_crossfade(frames_of(current, frames - cut, frames),
                                              frames_of(next, 0, cut), fades[j], 48000, 2));
      }
      current = std::move(next);
      in = cut;
    }
    return out;
  }
};

TEST_F(ChirpRender, JoinsTheRangesAsTheCommandCutsThem) {
  struct Case {
    const char* name;
    std::vector<TimeRange> plays;
    std::vector<Rational> fades;  // one per seam at most
    std::vector<size_t> x;        // the crossfade frames expected at each seam
  };
  // The expected lengths follow from 48 kHz: 0.2 s is 9600 frames. The 0.5 s fade would need
  // 24000, but its second play lasts only 0.1 s, so 4800 remain. The last case has two seams and
  // one fade, which leaves the second seam a hard cut.
  const Case cases[] = {
      {"one play step is the segment unchanged", {span_ms(500, 1250)}, {}, {}},
      {"two play steps without a crossfade lie back to back",
       {span_ms(200, 800), span_ms(1500, 2100)},
       {},
       {}},
      {"a 0.2 s crossfade mixes 9600 frames",
       {span_ms(200, 800), span_ms(1500, 2100)},
       {ms(200)},
       {9600}},
      {"a crossfade longer than the shorter neighbour is cut to it",
       {span_ms(200, 800), span_ms(1500, 1600)},
       {ms(500)},
       {4800}},
      {"a zero-length window is a hard cut",
       {span_ms(200, 800), span_ms(1500, 2100)},
       {ms(0)},
       {0}},
      {"seams beyond the crossfade steps are hard cuts",
       {span_ms(100, 600), span_ms(1000, 1400), span_ms(2000, 2900)},
       {ms(100)},
       {4800, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_plan_audio(plan_of(c.plays, c.fades), source, kStereo48k);
    ASSERT_TRUE(rendered) << render_stream_error_text(rendered.error());
    EXPECT_EQ(rendered->sample_rate, 48000u);
    EXPECT_EQ(rendered->channels, 2u);
    const std::vector<float> expected = joined(c.plays, c.fades, c.x);
    ASSERT_EQ(rendered->samples.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print the samples.
    EXPECT_TRUE(rendered->samples == expected);
  }
}

TEST_F(ChirpRender, AnExportRangeKeepsTheCrossfadeOfASeamInsideIt) {
  // Two segments with a 0.2 s crossfade at output 0.6 s.
  const RenderPlan plan{
      {PlayStep{ms(0), span_ms(200, 800)}, CrossfadeStep{{ms(600), ms(800), ms(1500), ms(200)}},
       PlayStep{ms(600), span_ms(1500, 2100)}},
      {},
      ms(1200),
      ms(3000)};
  // Output 300 ms lies 300 ms into the first play, so that play now starts at source 500 ms.
  // Output 1000 ms lies 400 ms into the second, which then ends at 1900 ms. The seam at 600 ms is
  // inside the range and keeps its full 9600 frames.
  const auto restricted = plan_program_segments(plan, {ms(300), ms(1000)});
  // Two checks: the call succeeded, and it gave a plan.
  ASSERT_TRUE(restricted && *restricted);
  const auto rendered = render_plan_audio(**restricted, source, kStereo48k);
  ASSERT_TRUE(rendered) << render_stream_error_text(rendered.error());
  const std::vector<float> expected =
      joined({span_ms(500, 800), span_ms(1500, 1900)}, {ms(200)}, {9600});
  ASSERT_EQ(rendered->samples.size(), expected.size());
  EXPECT_TRUE(rendered->samples == expected);
}

// Each plan must fail with its exact text, and only the file with no audio stream at all may count
// as missing audio. A wrong track number must not, or an export would go on silently without
// sound.
TEST(RenderPlanAudio, RefusesWhatItCannotRender) {
  testing::TempDir dir;
  const auto wav = testing::make_programme_wav(dir, 48000, 3);
  const auto video_only =
      testing::make_media(dir, "silent.mp4", testing::test_video_args("32x32", "10"));
  const auto with_audio = testing::make_media(
      dir, "talk.mp4",
      "-f lavfi -i testsrc=size=32x32:rate=10 -f lavfi -i sine=sample_rate=44100:duration=1 "
      "-frames:v 10 -c:v libx264 -preset ultrafast -c:a aac");
  // 6 frames (1 s to 1 s + 1/8000) between two seams of 4 frames each, at 48 kHz.
  const TimeRange six_frames{ms(1000), {8001, 8000}};
  // At 48 kHz this is 48000 / 12000 = 4 frames, so the middle play of 6 frames would have to give
  // 8 to its two seams.
  const Rational four{1, 12000};
  struct Case {
    const char* name;
    RenderPlan plan;
    std::filesystem::path source;
    std::optional<int64_t> track;
    std::string text;
    bool missing_audio;
  };
  // Track 0 of the file with sound exists but is its video stream, so that case fails on the kind
  // of stream and not on a number out of range.
  const Case cases[] = {
      {"everything struck", RenderPlan{}, wav, std::nullopt, "render plan has no play segments",
       false},
      {"a source without audio", plan_of({span_ms(0, 100)}), video_only, std::nullopt,
       "segment decode error: no audio stream in container", true},
      {"a track naming the video stream", plan_of({span_ms(0, 100)}), with_audio, 0,
       "segment decode error: audio stream 0 not found in container", false},
      {"a source that has gone", plan_of({span_ms(0, 100)}), dir / "gone.wav", std::nullopt,
       "index error: ffmpeg demux error: No such file or directory", false},
      {"a segment too short for its seams",
       plan_of({span_ms(0, 500), six_frames, span_ms(2000, 2500)}, {four, four}), wav, std::nullopt,
       "segment 1 has 6 frames but its seams consume 8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rendered = render_plan_audio_for_export(c.plan, c.source, c.track);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(render_stream_error_text(rendered.error()), c.text);
    EXPECT_EQ(render_stream_error_is_missing_audio(rendered.error()), c.missing_audio);
  }
}

// Covers the conversion from 44.1 kHz mono to 48 kHz stereo, for which an exact length cannot be
// expected.
TEST(RenderPlanAudio, RendersAnAacSourceForExportAt48kStereo) {
  testing::TempDir dir;
  const auto source = testing::make_media(
      dir, "mono.mp4", "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=4 -c:a aac");
  const auto rendered = render_plan_audio_for_export(
      plan_of({span_ms(500, 1500), span_ms(2000, 2750)}), source, std::nullopt);
  ASSERT_TRUE(rendered) << render_stream_error_text(rendered.error());
  EXPECT_EQ(rendered->sample_rate, 48000u);
  EXPECT_EQ(rendered->channels, 2u);
  // 1.75 s kept, within one AAC frame of 1024 samples at 44.1 kHz.
  const auto frames = static_cast<int64_t>(rendered->samples.size() / 2);
  // 1.75 s at 48 kHz is 84000 frames. One AAC frame is 1024 * 48000 / 44100 = 1114 frames in whole
  // numbers, and one more for rounding allows 1115 either way.
  EXPECT_LE(std::abs(frames - 84000), 1024 * 48000 / 44100 + 1);
}

// A decode that hands over 4800 frames of each segment's format in turn.
SegmentDecode segments_of(const std::vector<DecodedAudioFormat>& formats, size_t& decoded) {
  // Holds both arguments by reference, so the format list and the counter must outlive the decode.
  return [&formats, &decoded](const TimeRange&, std::vector<float>& into) {
    // The counter picks the format and also counts the calls; more calls than formats would read
    // past the end of the list.
    const DecodedAudioFormat format = formats[decoded++];
    // 4800 frames are 100 ms at 48 kHz, the length of the plays in the tests below.
    into.assign(size_t{4800} * format.channels, 0.5f);
    return std::expected<AudioDecoded, AudioRangeError>(AudioDecoded{format, 0});
  };
}

TEST(JoinPlanSegments, RefusesTheFirstSegmentOfAnotherFormat) {
  const auto seams =
      *split_render_plan(plan_of({span_ms(0, 100), span_ms(200, 300), span_ms(400, 500)}));
  struct Case {
    const char* name;
    std::vector<DecodedAudioFormat> formats;
    std::string text;
  };
  // Segments are numbered from 0, so "segment 1" is the second. In the second case the first two
  // segments agree, and the join is refused only when the third has been decoded.
  const Case cases[] = {
      {"the second segment in mono at 44.1 kHz",
       {{48000, 2}, {44100, 1}, {48000, 2}},
       "segment 1 decoded to (44100, 1), expected canonical (48000, 2)"},
      {"the third segment, though the first seam could be joined",
       {{48000, 2}, {48000, 2}, {48000, 1}},
       "segment 2 decoded to (48000, 1), expected canonical (48000, 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t decoded = 0;
    const auto joined = join_plan_segments(seams, ms(1000), segments_of(c.formats, decoded));
    ASSERT_FALSE(joined);
    EXPECT_EQ(render_stream_error_text(joined.error()), c.text);
  }
}

TEST(JoinPlanSegments, StopsDecodingAtTheFirstFailure) {
  const auto seams =
      *split_render_plan(plan_of({span_ms(0, 100), span_ms(200, 300), span_ms(400, 500)}));
  const std::vector<DecodedAudioFormat> formats(3, {48000, 2});
  // Shared with the made-up decode, which raises it on success; the failing call raises it by
  // hand.
  size_t calls = 0;
  const SegmentDecode stereo = segments_of(formats, calls);
  const auto joined = join_plan_segments(
      seams, ms(1000),
      [&](const TimeRange& range,
          std::vector<float>& into) -> std::expected<AudioDecoded, AudioRangeError> {
        // One call has succeeded, so this is the second segment. The error is simply one with a
        // known text; the range itself is valid.
        if (calls == 1) {
          ++calls;
          return std::unexpected(AudioRangeError{EmptyRange{}});
        }
        return stereo(range, into);
      });
  ASSERT_FALSE(joined);
  EXPECT_EQ(render_stream_error_text(joined.error()),
            "segment decode error: start must be strictly less than end");
  // One success and one failure make 2; decoding the third segment would have made it 3.
  EXPECT_EQ(calls, 2u);
}

}  // namespace
}  // namespace vc
