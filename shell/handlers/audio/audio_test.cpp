// The audio requests through the ipc road where requests overlap: a scan held
// before its job while a newer one, a cancel or another request comes.
#include "shell/handlers/audio/audio.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/media/media_testing.h"
#include "shell/app/shared_states.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/road/road_testing.h"

namespace vc::handlers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Holds each scan's job, in the order the scans arrive, until the test lets
// it go; whatever is still held is let go at the end.
class HeldScans {
 public:
  // Scans are held only from here on, so a test can run one freely first and create this object
  // afterwards.
  HeldScans() {
    audio_seams().before_scan_job = [this](ScanKind) { hold(); };
  }
  // The hook keeps a pointer to this object, so a copy would not be the one that scans wait on.
  HeldScans(const HeldScans&) = delete;
  HeldScans& operator=(const HeldScans&) = delete;
  ~HeldScans() {
    // 1 << 20 is 1,048,576, far above the number of scans a test starts, so every waiting job
    // wakes before the hook is cleared.
    release(1 << 20);
    audio_seams() = {};
  }
  // The main thread's queue drained meanwhile: the invokes start there.
  bool arrived(int count, host::FakeHost& host) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    std::unique_lock lock(mutex_);
    while (arrived_ < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      // The mutex is dropped while main-thread work runs, because a scan reaching hold needs it to
      // count itself.
      lock.unlock();
      const size_t ran = host.drain_main();
      lock.lock();
      // Waits only when the queue was empty, and for 1 ms at most: new main-thread work does not
      // signal changed_, so the queue has to be polled again.
      if (ran == 0) changed_.wait_for(lock, 1ms, [&] { return arrived_ >= count; });
    }
    return true;
  }
  void release(int count = 1) {
    const std::lock_guard lock(mutex_);
    // The count adds up and is not used up by a wake, so a release made before a scan arrives
    // still lets that scan through.
    released_ += count;
    changed_.notify_all();
  }

 private:
  void hold() {
    std::unique_lock lock(mutex_);
    // The place in line counts from 0. After one release released_ is 1, so the first scan (0)
    // goes on and the second (1) waits for another.
    const int mine = arrived_++;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > mine; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both counts only grow and are read and changed under mutex_.
  int arrived_ = 0;
  int released_ = 0;
};

// A project over two seconds of a mono 440 Hz tone at half scale.
struct AudioFixture : road::RoadFixture {
  // Requests 1 and 2 make the project and import the tone, so the tests number theirs from 3 and
  // name the tone as source 1.
  AudioFixture() {
    const fs::path media = testing::make_media(
        root, "tone.wav", "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=2' -c:a pcm_s16le");
    send(fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})",
                     (root / "show.vellumcast").string()));
    send(fmt::format(R"({{"id":2,"op":"importMedia","path":"{}"}})", media.string()));
  }
  std::string answer(std::future<host::InvokeAnswer>& future) {
    // A request that hangs turns into a failed comparison with this text after two minutes, and
    // not into a blocked test run.
    if (!ready_within(future, 120s)) return "no answer";
    return text(future.get());
  }
  // The flag the registry holds for the kind: none when no scan is registered.
  std::shared_ptr<std::atomic<bool>> registered(ScanKind kind) {
    // The registry stays locked during the lookup. The flag is returned as a shared pointer, so a
    // test can still compare and read it after the scan is unregistered.
    auto running = shell::shared_state<shell::ScanRegistry>(app).running.lock();
    const auto found = running->find(kind);
    return found == running->end() ? nullptr : found->second;
  }
  size_t scan_events(std::string_view scan) {
    size_t count = 0;
    for (const std::string& event : engine_events()) {
      if (event.find(fmt::format(R"("scan":"{}")", scan)) != std::string::npos) ++count;
    }
    return count;
  }
};

constexpr std::string_view kWholeWaveform =
    R"({"id":3,"op":"getWaveformPeaks","source_id":1,"buckets":4})";

TEST(AudioScanRequests, ASecondWaveformScanCancelsTheFirstWhoseLateUnregisterKeepsTheSecond) {
  AudioFixture f;
  HeldScans held;
  auto first = f.start(kWholeWaveform);
  // Waiting here fixes the order: the first scan is registered before the second is started.
  ASSERT_TRUE(held.arrived(1, *f.host));
  auto second = f.start(R"({"id":4,"op":"getWaveformPeaks","source_id":1,"buckets":4})");
  ASSERT_TRUE(held.arrived(2, *f.host));
  // Both scans are held and the newer has replaced the older in the registry, so this is the
  // second scan's flag.
  const auto seconds_flag = f.registered(ScanKind::Waveform);
  held.release();
  EXPECT_EQ(f.answer(first),
            R"({"id":3,"status":"err","error":{"code":"cancelled",)"
            R"("message":"waveform scan was cancelled before it finished"}})");
  ASSERT_NE(seconds_flag, nullptr);
  // The first scan has ended by now. Seeing the same pointer shows that its unregistering left the
  // newer entry alone, and the flag still being down shows that it cancelled only itself.
  EXPECT_EQ(f.registered(ScanKind::Waveform), seconds_flag);
  EXPECT_FALSE(seconds_flag->load());
  held.release();
  // Four buckets over two seconds take half a second each, about 220 cycles of the tone, so each
  // one reaches the half-scale peak of 0.5.
  EXPECT_THAT(f.answer(second), HasSubstr(R"("kind":"waveformPeaks","peaks":[0.5,0.5,0.5,0.5])"));
  EXPECT_EQ(f.registered(ScanKind::Waveform), nullptr);
}

TEST(AudioScanRequests, ANewerReactionScanCancelsTheOlder) {
  AudioFixture f;
  HeldScans held;
  auto first = f.start(R"({"id":3,"op":"detectReactions","source_id":1})");
  ASSERT_TRUE(held.arrived(1, *f.host));
  auto second = f.start(R"({"id":4,"op":"detectReactions","source_id":1})");
  ASSERT_TRUE(held.arrived(2, *f.host));
  // Both may go at once: the older scan's flag was raised when the newer one registered, so the
  // outcome does not depend on which finishes first.
  held.release(2);
  EXPECT_EQ(f.answer(first),
            R"({"id":3,"status":"err","error":{"code":"cancelled",)"
            R"("message":"reaction scan was cancelled before it finished"}})");
  EXPECT_THAT(f.answer(second), HasSubstr(R"("kind":"reactions")"));
}

TEST(AudioScanRequests, ACancelledAnalysisStoresNothingAndTheCacheKeepsTheOlder) {
  AudioFixture f;
  // Runs before HeldScans exists, so it is not held, and it fills the cache for the request
  // without a track.
  ASSERT_THAT(f.send(R"({"id":3,"op":"analyzeAudio","source_id":1})"),
              HasSubstr(R"("kind":"audioAnalyzed")"));
  HeldScans held;
  // Another track is another analysis.
  auto other = f.start(R"({"id":4,"op":"analyzeAudio","source_id":1,"audio_track":0})");
  ASSERT_TRUE(held.arrived(1, *f.host));
  // The cancel is acknowledged while the job is still held, so the flag is already up when the job
  // starts.
  EXPECT_EQ(f.send(R"({"id":5,"op":"cancelScan","scan":"analysis"})"),
            R"({"id":5,"status":"ok","payload":{"kind":"ack"}})");
  held.release();
  EXPECT_EQ(f.answer(other),
            R"({"id":4,"status":"err","error":{"code":"cancelled",)"
            R"("message":"audio analysis was cancelled before it finished"}})");
  const size_t events = f.scan_events("analysis");
  // Only one release was given, so a new scan would be held here. The answer and the unchanged
  // event count both show that the cached analysis was used.
  EXPECT_THAT(f.send(R"({"id":6,"op":"analyzeAudio","source_id":1})"),
              HasSubstr(R"("kind":"audioAnalyzed")"));
  EXPECT_EQ(f.scan_events("analysis"), events);
}

TEST(AudioRequests, AnInvalidLoudnessTargetIsRefusedWithoutWaitingForTheMutex) {
  AudioFixture f;
  // Held by the test until its end, so a request that needed the dispatcher could not answer.
  auto held = observe::lock_dispatcher_quiet(shell::dispatcher_mutex(f.app), "test#hold");
  auto refused = f.start(
      R"({"id":3,"op":"measureLoudness","source_id":1,)"
      R"("target":{"preset":"custom","lufs":-25,"ceiling_dbtp":-1}})");
  EXPECT_THAT(f.answer(refused), HasSubstr(R"("code":"invalid_command")"));
  // Shows that the mutex was still held under the test's label when the refusal came.
  const auto holder = observe::dispatcher_holder_snapshot();
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->label, "test#hold");
}

// The WAV under the reply's key, decoded from Base64, as ffprobe reads it.
std::string probed_wav(const testing::TempDir& folder, const std::string& reply,
                       const std::string& key) {
  // Found by hand: std::regex recurses per character and overflows on a WAV's text.
  const std::string opening = fmt::format(R"("{}":")", key);
  // The opening includes the key's first quote, so searching for wav_base64 does not match inside
  // a_wav_base64.
  const size_t start = reply.find(opening);
  // Returned as text so that the caller's comparison fails with the missing key's name.
  if (start == std::string::npos) return "no " + key;
  const size_t from = start + opening.size();
  // Base64 has no quote character, so the next quote ends the value.
  const fs::path text = folder.write(key + ".b64", reply.substr(from, reply.find('"', from) - from));
  const fs::path wav = folder / (key + ".wav");
  // ffprobe runs only if decoding succeeded; its one line gives codec, sample rate and channels,
  // as in pcm_s16le,48000,1.
  return testing::run_command(fmt::format("base64 -d '{}' > '{}' && ffprobe -v error "
                                          "-show_entries stream=codec_name,sample_rate,channels "
                                          "-of csv=p=0 '{}'",
                                          text.string(), wav.string(), wav.string()))
      .out;
}

TEST(AudioRequests, AnAuditionAnswersTwoWavsWithoutAnOpeningScanEvent) {
  AudioFixture f;
  const std::string reply = f.send(R"({"id":3,"op":"auditionAudio","source_id":1,"a":{},"b":{}})");
  ASSERT_THAT(reply, HasSubstr(R"("kind":"audioAuditioned")"));
  // Both clips keep the tone's own 48000 Hz and single channel.
  EXPECT_EQ(probed_wav(f.root, reply, "a_wav_base64"), "pcm_s16le,48000,1\n");
  EXPECT_EQ(probed_wav(f.root, reply, "b_wav_base64"), "pcm_s16le,48000,1\n");
  EXPECT_THAT(f.engine_events(), Not(::testing::Contains(HasSubstr("scanProgress"))));
}

TEST(AudioRequests, AStreamsAuditionClipIsAWavOfTheVoice) {
  AudioFixture f;
  const std::string reply =
      f.send(R"({"id":3,"op":"getAuditionClip","source_id":1,"stream_index":0})");
  ASSERT_THAT(reply, HasSubstr(R"("kind":"auditionClip")"));
  // The source is 48000 Hz, so 16000 here shows that this clip is resampled, unlike the audition's
  // two.
  EXPECT_EQ(probed_wav(f.root, reply, "wav_base64"), "pcm_s16le,16000,1\n");
}

}  // namespace
}  // namespace vc::handlers
