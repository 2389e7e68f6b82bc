/*
 * Checks how audio streams are listed, chosen and opened, and how probed sample rates are cached,
 * against short media files made in a temporary directory by each test that needs them. The stream
 * tests share one MKV layout with a video stream between two audio streams, so that a container
 * index cannot be mistaken for a position among the audio streams. The cache tests work on state
 * that outlives a single call, so they clear it before they start and again when they finish.
 * Failures are mostly compared as message text, which ties these tests to the wording of the
 * errors.
 */
#include "core/media/audio_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "core/media/internal/rate_cache_state.h"
#include "core/media/media_open.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

constexpr const char* kSine = "-f lavfi -i sine=frequency=1000:sample_rate=";

// Builds one input's arguments, so several calls can be joined with spaces and followed by output
// options. sine(22050) gives "-f lavfi -i sine=frequency=1000:sample_rate=22050:duration=0.3";
// callers add encoder options with a leading space.
std::string sine(int rate, const char* seconds = "0.3") {
  return std::string(kSine) + std::to_string(rate) + ":duration=" + seconds;
}

// An MKV whose second audio stream (index 2, after a video stream) carries
// "language" and "title" tags and whose first carries none.
std::filesystem::path two_stream_mkv(const TempDir& dir) {
  // The order of the -map options sets the output indices: input 1 (48000 Hz) becomes stream 0,
  // the test picture stream 1 and input 2 (22050 Hz) stream 2. The two rates differ so that a test
  // can tell from the rate alone which audio stream was used. The closing "title=" sets an empty
  // title on the first audio stream.
  return make_media(dir, "two.mkv",
                    "-f lavfi -i testsrc=size=32x32:rate=5:duration=0.4 " + sine(48000) + " " +
                        sine(22050) +
                        " -map 1 -map 0 -map 2 -c:v libx264 -preset ultrafast -c:a:0 aac "
                        "-c:a:1 flac -ac 1 -metadata:s:a:1 language=fra "
                        "-metadata:s:a:1 title=Commentary -metadata:s:a:0 title=");
}

// Sets access and modification time to the same whole second, so a test can change a file's stamp
// without waiting for the clock. A failed ASSERT here returns from this helper alone; the calling
// test carries on.
void set_modified(const std::filesystem::path& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(AudioStreams, ListsEachAudioStreamWithItsDecoderAndTags) {
  const TempDir dir;
  const std::filesystem::path wav = make_media(dir, "a.wav", sine(44100) + " -c:a pcm_s16le");
  const std::filesystem::path mp4 = make_media(dir, "a.mp4", sine(48000) + " -ac 2 -c:a aac");
  const std::filesystem::path mkv = two_stream_mkv(dir);
  struct Case {
    std::filesystem::path path;
    std::vector<AudioStreamInfo> streams;
  };
  // Each expected entry reads index, codec, channels, rate, language, title. The MKV lists indices
  // 0 and 2, because the video stream at 1 is left out without renumbering the rest.
  const Case cases[] = {
      {wav, {{0, "pcm_s16le", 1, 44100, std::nullopt, std::nullopt}}},
      {mp4, {{0, "aac", 2, 48000, "und", std::nullopt}}},  // MP4 always writes a language
      {mkv,
       {{0, "aac", 1, 48000, std::nullopt, std::nullopt},
        {2, "flac", 1, 22050, "fra", "Commentary"}}},
  };
  for (const Case& c : cases) {
    const auto listed = list_audio_streams(c.path);
    ASSERT_TRUE(listed) << audio_stream_error_text(listed.error());
    EXPECT_EQ(*listed, c.streams) << c.path;
  }
  // The subscript is the position in the listing, not the container index: entry 1 is stream 2.
  // The dereference relies on the loop above, whose ASSERT ends the test if this file cannot be
  // listed.
  EXPECT_EQ(to_json_text((*list_audio_streams(mkv))[1]),
            R"({"stream_index":2,"codec":"flac","channels":1,"sample_rate":22050,)"
            R"("language":"fra","title":"Commentary"})");
  // Absent tags are written as null rather than dropped, so both objects have the same keys.
  EXPECT_EQ(to_json_text((*list_audio_streams(mkv))[0]),
            R"({"stream_index":0,"codec":"aac","channels":1,"sample_rate":48000,)"
            R"("language":null,"title":null})");
}

TEST(AudioStreams, ChoosingAStream) {
  const TempDir dir;
  const std::filesystem::path mkv = two_stream_mkv(dir);
  const std::filesystem::path silent =
      make_media(dir, "v.mp4", testing::test_video_args("32x32", "5"));
  auto input = open_input(mkv);
  ASSERT_TRUE(input);
  auto no_audio = open_input(silent);
  ASSERT_TRUE(no_audio);
  // The raw pointers are borrowed from input and no_audio, which therefore have to stay alive
  // until the loop is done.
  struct Case {
    AVFormatContext* input;
    std::optional<int64_t> index;
    std::string outcome;  // the stream index, or the error text
  };
  // An index names a container stream: 2 finds the second audio stream, while 1 exists but is
  // video and fails with the same message as 7 or -1, which do not exist. With no index the MKV
  // gives stream 0.
  const Case cases[] = {
      {input->get(), 2, "2"},
      {input->get(), std::nullopt, "0"},
      {input->get(), 1, "audio stream 1 not found in container"},  // the video stream
      {input->get(), 7, "audio stream 7 not found in container"},
      {input->get(), -1, "audio stream -1 not found in container"},
      {no_audio->get(), std::nullopt, "no audio stream in container"},
  };
  for (const Case& c : cases) {
    // Success and failure are folded into one string, so a wrong stream and an unexpected error
    // both show up in the same comparison.
    const auto stream = find_audio_stream(*c.input, c.index);
    EXPECT_EQ(stream ? std::to_string((*stream)->index) : audio_stream_error_text(stream.error()),
              c.outcome);
  }
}

TEST(AudioStreams, OpeningTheDecoderOfAPath) {
  const TempDir dir;
  const std::filesystem::path mp4 = make_media(dir, "a.mp4", sine(32000) + " -c:a aac");
  const std::filesystem::path silent =
      make_media(dir, "v.mp4", testing::test_video_args("32x32", "5"));
  // Opening by path yields the sample rate. Comparing the expected object with a plain value also
  // fails when it holds an error, so no separate success check is needed.
  EXPECT_EQ(open_audio_decoder(mp4), 32000u);
  const auto none = open_audio_decoder(silent);
  ASSERT_FALSE(none);
  EXPECT_EQ(audio_range_error_text(none.error()), "no audio stream in container");
  const auto missing = open_audio_decoder(dir / "missing.mp4");
  ASSERT_FALSE(missing);
  // The same missing file reads "ffmpeg error" here but "ffmpeg decode error" from
  // list_audio_streams, since the two calls have different error types with their own text
  // functions.
  EXPECT_EQ(audio_range_error_text(missing.error()), "ffmpeg error: No such file or directory");
}

TEST(AudioStreams, TheFormatOfTheChosenStream) {
  const TempDir dir;
  const std::filesystem::path mkv = two_stream_mkv(dir);
  const std::filesystem::path stereo = make_media(dir, "a.mp4", sine(48000) + " -ac 2 -c:a aac");
  // DecodedAudioFormat is written rate first, then channels, the reverse of the order in
  // AudioStreamInfo.
  EXPECT_EQ(audio_stream_format(mkv, std::nullopt), (DecodedAudioFormat{48000, 1}));
  EXPECT_EQ(audio_stream_format(mkv, 2), (DecodedAudioFormat{22050, 1}));
  EXPECT_EQ(audio_stream_format(stereo, std::nullopt), (DecodedAudioFormat{48000, 2}));
  const auto video = audio_stream_format(mkv, 1);
  ASSERT_FALSE(video);
  EXPECT_EQ(audio_stream_error_text(video.error()), "audio stream 1 not found in container");
}

TEST(AudioStreams, AnUndecodableStreamFailsTheWholeListing) {
  // Stream 1's codec id is overwritten with one FFmpeg cannot decode.
  const TempDir dir;
  const std::filesystem::path mkv = two_stream_mkv(dir);
  auto input = open_input(mkv);
  ASSERT_TRUE(input);
  AVStream& flac = *(*input)->streams[2];
  // This changes the parameters of the open input in memory; the file on disk keeps its codec.
  flac.codecpar->codec_id = AV_CODEC_ID_NONE;
  const auto decoder = open_audio_decoder(flac);
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error().code, AVERROR_DECODER_NOT_FOUND);
  AVStream& video = *(*input)->streams[1];
  // The video stream is refused with a different code from the missing decoder above, so a caller
  // can tell the two failures apart.
  EXPECT_EQ(open_audio_decoder(video).error().code, AVERROR_INVALIDDATA);
  const auto missing = list_audio_streams(dir / "missing.mkv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(audio_stream_error_text(missing.error()),
            "ffmpeg decode error: No such file or directory");
}

// A stamp with a fixed time, for cache tests on made-up paths where no file exists to read one
// from.
FileStamp stamp(uint64_t size) {
  return FileStamp{size, FileTime{1700000000, 5}};
}

// Scans the entries instead of calling lookup_rate_cache, because a hit there protects the entry
// from eviction and so would disturb the order under test.
bool cached(const std::filesystem::path& path, std::optional<int64_t> stream) {
  for (const RateCacheEntry& entry : rate_cache_entries()) {
    if (entry.path == path && entry.stream == stream) return true;
  }
  return false;
}

TEST(RateCache, Cases) {
  const TempDir dir;
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a spec that gives a rate returns it for a file that does not exist",
       [&] {
         // In the braces the first value is the stream and the second the rate. A given rate is
         // returned without opening the file and without storing anything; the empty spec below
         // has to probe, and its failure is not stored either.
         EXPECT_EQ(source_audio_rate(dir / "missing.wav", {std::nullopt, 16000, 0}), 16000u);
         EXPECT_TRUE(rate_cache_entries().empty());
         const auto probed = source_audio_rate(dir / "missing.wav", {});
         ASSERT_FALSE(probed);
         EXPECT_EQ(audio_stream_error_text(probed.error()),
                   "ffmpeg decode error: No such file or directory");
         EXPECT_TRUE(rate_cache_entries().empty());
       }},
      {"33 keys leave 32; a hit in between protects its entry",
       [&] {
         // Keys 0 to 31 fill the cache, leaving /m/0 the oldest. The lookup renews it, so adding
         // /m/32 pushes out /m/1 instead. The doubled slash in "/m//0" still finds "/m/0", and the
         // newest entry stands last.
         for (int i = 0; i < 32; ++i)
           update_rate_cache("/m/" + std::to_string(i), 0, stamp(1), 8000);
         EXPECT_EQ(lookup_rate_cache("/m//0", 0, stamp(1)), 8000u);
         update_rate_cache("/m/32", 0, stamp(1), 8000);
         EXPECT_EQ(rate_cache_entries().size(), kRateCacheCapacity);
         EXPECT_TRUE(cached("/m/0", 0));
         EXPECT_FALSE(cached("/m/1", 0));
         EXPECT_TRUE(cached("/m/32", 0));
         EXPECT_EQ(rate_cache_entries().back().path, "/m/32");
       }},
      {"a rewritten file misses, and its new rate replaces the old entry",
       [&] {
         const std::filesystem::path wav =
             make_media(dir, "r.wav", sine(44100) + " -c:a pcm_s16le");
         set_modified(wav, 1600000000);
         EXPECT_EQ(source_audio_rate(wav, {}), 44100u);
         EXPECT_EQ(source_audio_rate(wav, {}), 44100u);  // from the cache
         const std::optional<FileStamp> first = read_file_stamp(wav);
         set_modified(wav, 1600000001);  // the same size, a new time
         // A miss on the new stamp leaves the stored entry alone, which is why the old stamp still
         // finds 44100 on the next line. The entry goes only when a new rate is stored for the
         // same key.
         EXPECT_EQ(lookup_rate_cache(wav, std::nullopt, *read_file_stamp(wav)), std::nullopt);
         EXPECT_EQ(lookup_rate_cache(wav, std::nullopt, *first), 44100u);
         make_media(dir, "r.wav", sine(22050) + " -c:a pcm_s16le");
         EXPECT_EQ(source_audio_rate(wav, {}), 22050u);
         const std::vector<RateCacheEntry> entries = rate_cache_entries();
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries[0].rate, 22050u);
         EXPECT_EQ(entries[0].stamp, read_file_stamp(wav));
       }},
      {"listing two audio streams stores three entries",
       [&] {
         const std::filesystem::path mkv = two_stream_mkv(dir);
         // One entry is stored for each audio index, 0 and 2, and a third for the absent index,
         // which holds the rate of stream 0. Asking for stream 2 afterwards is answered without a
         // fourth entry.
         ASSERT_TRUE(list_audio_streams(mkv));
         EXPECT_EQ(rate_cache_entries().size(), 3u);
         const FileStamp now = *read_file_stamp(mkv);
         EXPECT_EQ(lookup_rate_cache(mkv, 0, now), 48000u);
         EXPECT_EQ(lookup_rate_cache(mkv, 2, now), 22050u);
         EXPECT_EQ(lookup_rate_cache(mkv, std::nullopt, now), 48000u);
         EXPECT_EQ(source_audio_rate(mkv, {2, std::nullopt, 0}), 22050u);
         EXPECT_EQ(rate_cache_entries().size(), 3u);
       }},
      {"the same path with the stream absent and with stream 0 are two keys",
       [&] {
         update_rate_cache("/m/a.wav", std::nullopt, stamp(1), 8000);
         update_rate_cache("/m/a.wav", 0, stamp(1), 16000);
         EXPECT_EQ(rate_cache_entries().size(), 2u);
         EXPECT_EQ(lookup_rate_cache("/m/a.wav", std::nullopt, stamp(1)), 8000u);
         EXPECT_EQ(lookup_rate_cache("/m/a.wav", 0, stamp(1)), 16000u);
         // The removal works on this local copy, so it shows the key matching by itself:
         // "/m//a.wav" with stream 0 takes out that entry and leaves the one whose stream is
         // absent.
         std::vector<RateCacheEntry> entries = rate_cache_entries();
         remove_rate_cache_entries_for_key(entries, "/m//a.wav", 0);
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries[0].stream, std::nullopt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cache is shared by the cases, so each starts from an empty one. An ASSERT that fails
    // inside a case's lambda leaves just that lambda, and this keeps its leftovers from reaching
    // the next case.
    clear_rate_cache();
    c.run();
  }
  clear_rate_cache();
}

TEST(RateCache, TwoThreadsProbingOneUncachedFileBothSucceed) {
  const TempDir dir;
  const std::filesystem::path mp4 = make_media(dir, "a.mp4", sine(24000) + " -c:a aac");
  clear_rate_cache();
  // Each thread writes its own slot, so the array needs no lock. A slot starts as a successful 0,
  // which cannot pass for 24000 if a thread fails to store its result.
  std::expected<uint32_t, AudioStreamError> rates[2];
  {
    // The inner braces matter: both jthreads join when the scope closes, so the reads below come
    // after the writes. The checks hold whether the probes overlap or the second thread finds the
    // first one's entry.
    std::jthread first([&] { rates[0] = source_audio_rate(mp4, {}); });
    std::jthread second([&] { rates[1] = source_audio_rate(mp4, {}); });
  }
  EXPECT_EQ(rates[0], 24000u);
  EXPECT_EQ(rates[1], 24000u);
  EXPECT_EQ(rate_cache_entries().size(), 1u);
  clear_rate_cache();
}

}  // namespace
}  // namespace vc
