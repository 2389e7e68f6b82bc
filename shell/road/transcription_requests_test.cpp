// The transcription and speaker requests through the ipc road, over the fake
// speech library this suite's process opens (VELLUMCAST_SPEECH_LIBRARY).
#include "shell/road/transcription_requests.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json/node.h"
#include "core/media/media_testing.h"
#include "core/transcribe/fake/fake_speech_testing.h"
#include "shell/road/road_testing.h"
#include "shell/road/scan_registry.h"

namespace vc::road {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string text_of(host::InvokeAnswer answer) {
  auto& outcome = std::get<host::InvokeOutcome>(answer);
  return outcome ? *outcome : "rejected: " + outcome.error();
}

// A project whose active source 1 is a second of tone, and a models folder
// with the parakeet model (a sparse file of its size) and the language model.
struct SpeechFixture : RoadFixture {
  fs::path models = root / "models";
  fs::path media;

  // Starts from a cleared script, because the fake library's script is shared by the whole process
  // and would carry one test's segments into the next. The project has to be created before the
  // import, which puts its media into the open project.
  explicit SpeechFixture(const std::string& media_name = "talk.wav") {
    testing::fake_script() = {};
    fs::create_directories(models);
    const auto& parakeet = catalogue_entry(ModelId::ParakeetTdtV3);
    // Growing the file to the catalogue's size satisfies a check by size without writing the
    // model's bytes.
    fs::resize_file(root.write(models / parakeet.file_name), *parakeet.size);
    (void)root.write(models / catalogue_entry(ModelId::LidEcapa).file_name, "lid");
    // The name may contain folders, as "Library/CloudStorage/talk.wav" does, and they must exist
    // before the media is made.
    fs::create_directories((root / media_name).parent_path());
    media = testing::make_media(root, media_name, "-f lavfi -i sine=f=440:r=16000 -t 1");
    send(fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})",
                     (root / "talk.vellumcast").string()));
    send(fmt::format(R"({{"id":2,"op":"importMedia","path":"{}"}})", media.string()));
  }
  std::string send(std::string_view request_json) { return text_of(request(request_json)); }
  // Runs the main thread's work until `done`.
  template <class Done>
  void drain_until(Done done) {
    // Work posted to the main thread runs only when it is drained here, so a plain wait could
    // block for good. It sleeps only when the queue was empty, and has no time limit of its own.
    while (!done()) {
      if (host->drain_main() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The extra text is placed right after the last field, so it must bring its own comma, as in
  // ,"coverage_check":true.
  std::string transcribe(std::string_view extra = "") const {
    return fmt::format(
        R"({{"id":7,"op":"transcribe","source_id":1,"model_id":"parakeet-tdt-v3","models_dir":"{}"{}}})",
        models.string(), extra);
  }
  std::string diarize(uint64_t id) const {
    return fmt::format(R"({{"id":{},"op":"diarizeSource","source_id":1,"models_dir":"{}"}})", id,
                       models.string());
  }
  std::vector<std::string> transcription_events() {
    std::vector<std::string> out;
    for (std::string& event : engine_events()) {
      if (event.find("transcriptionProgress") != std::string::npos) out.push_back(event);
    }
    return out;
  }
  shell::ScanRegistry& registry() { return shell::shared_state<shell::ScanRegistry>(app); }
};

// The imported source's words: none stored.
constexpr std::string_view kNoTranscriptProbe = R"({"id":9,"op":"getWordViews"})";
constexpr std::string_view kNoWords =
    R"({"id":9,"status":"ok","payload":{"kind":"wordViews","views":[]}})";

// Takes the fraction as text, so the comparison also fixes how it is written: 1.0 and not 1.
std::string progress(std::string_view fraction) {
  return fmt::format(R"({{"event":"transcriptionProgress","fraction":{}}})", fraction);
}

TEST(TranscribeRequest, ReportsTheLibrarysProgressByTheEnginesRuleAndCommits) {
  SpeechFixture f;
  testing::fake_script().session_segments = {{{" one ", 10, 50}, {" two ", 50, 90}}};
  // Pairs of done and total. The first has a total of 0, which gives no fraction, and the second
  // overshoots its total.
  testing::fake_script().progress_calls = {{1, 0}, {150, 100}};
  EXPECT_THAT(f.send(f.transcribe()),
              HasSubstr(R"("status":"ok","payload":{"kind":"transcribed","word_count":2,)"));
  // The opening 0, nothing for a total of 0, 150 of 100 as 1, the commit's 1.
  EXPECT_EQ(f.transcription_events(),
            (std::vector<std::string>{progress("0.0"), progress("1.0"), progress("1.0")}));
}

// The fake detector hears Japanese, which the requested model does not cover. The reply names
// another model, the recognition count of 0 shows that the check came before the recogniser, and
// the project still has no words.
TEST(TranscribeRequest, ALanguageTheModelDoesNotCoverLeavesTheProjectUnchanged) {
  SpeechFixture f;
  testing::fake_script().lid_code = "ja";
  testing::fake_script().lid_confidence = 0.8f;
  EXPECT_EQ(f.send(f.transcribe(R"(,"coverage_check":true)")),
            R"({"id":7,"status":"ok","payload":{"kind":"languageNotCovered","detected_language":)"
            R"("ja","model_id":"parakeet-tdt-v3","suggested_model_id":"large-v3"}})");
  EXPECT_EQ(testing::fake_script().recognitions, 0);
  EXPECT_EQ(f.send(kNoTranscriptProbe), kNoWords);
}

// The test takes the file's read turn itself, which makes the transcription queue. Cancelling
// there and then giving up the turn shows that a flag raised during the wait is honoured once the
// wait ends.
TEST(TranscribeRequest, ACancelWhileQueuedForTheSourceActsBeforeAnyDecode) {
  // The cloud folder in the path matters: it makes reads of this source take turns.
  SpeechFixture f("Library/CloudStorage/talk.wav");
  EXPECT_FALSE(cancel_transcription(f.registry()));  // nothing runs yet
  auto holder =
      acquire_read_ticket(fs::canonical(f.media), false, std::chrono::seconds(1), nullptr, nullptr);
  ASSERT_TRUE(holder);
  auto pending = f.start(f.transcribe());
  // The depth counts the holder too, so 2 means the test's ticket and one waiting request.
  // Cancelling earlier could come before the flag is registered and so do nothing.
  f.drain_until([&] { return read_gate_queue_depth(holder->key()) == 2; });
  EXPECT_EQ(text_of(f.invoke("cancel_transcription")), "null");
  // The transcription answers after the turn is released, unlike a diarisation, whose wait a
  // cancel ends by itself.
  holder.reset();
  EXPECT_EQ(text_of(f.host->await(pending)),
            R"({"id":7,"status":"err","error":{"code":"cancelled","message":)"
            R"("transcription was cancelled"}})");
  EXPECT_EQ(testing::fake_script().recognitions, 0);
  EXPECT_EQ(f.send(kNoTranscriptProbe), kNoWords);
}

// A diarisation waiting for its turn at a cloud folder's source, which
// another reader holds.
struct QueuedDiarization : SpeechFixture {
  std::optional<ReadTicket> holder;
  std::future<host::InvokeAnswer> first;

  // The transcription is sent while the source is free; after the holder takes its turn it would
  // queue and this call would not return. The diarisation is then started without awaiting it, and
  // the constructor returns once it is seen in the queue.
  QueuedDiarization() : SpeechFixture("Library/CloudStorage/talk.wav") {
    testing::fake_script().session_segments = {{{" one ", 10, 50}, {" two ", 50, 90}}};
    EXPECT_THAT(send(transcribe()), HasSubstr(R"("kind":"transcribed")"));
    holder =
        acquire_read_ticket(fs::canonical(media), false, std::chrono::seconds(1), nullptr, nullptr);
    first = start(diarize(11));
    drain_until([&] { return read_gate_queue_depth(holder->key()) == 2; });
  }
};

constexpr std::string_view kFirstCancelled =
    R"({"id":11,"status":"err","error":{"code":"cancelled","message":)"
    R"("speaker identification was cancelled"}})";

// The second request cancels the first by registering the same kind. The first then runs its own
// clean-up, which must leave the second's entry alone.
TEST(DiarizeSourceRequest, ANewerDiarisationCancelsTheOlderWhoseEndKeepsTheNewersEntry) {
  QueuedDiarization f;
  auto second = f.start(f.diarize(12));
  // Answered while the holder still has the source, so the cancel ended the wait and not a turn.
  EXPECT_EQ(text_of(f.host->await(f.first)), kFirstCancelled);
  // Read after the first has finished: at() throws if the first's clean-up had removed the entry,
  // and the flag must not be raised.
  const ScanFlag newer = f.registry().running.lock()->at(ScanKind::Diarize);
  EXPECT_FALSE(newer->load());
  f.holder.reset();
  EXPECT_THAT(text_of(f.host->await(second)), HasSubstr(R"("id":12,)"));
  // The second removed its own entry when it ended.
  EXPECT_TRUE(f.registry().running.lock()->empty());
}

// The new project is opened while the diarisation waits and the holder keeps the source
// throughout, so the cancelled reply can only come from the switch.
TEST(DiarizeSourceRequest, OpeningAnotherProjectCancelsARunningDiarisationFirst) {
  QueuedDiarization f;
  EXPECT_THAT(f.send(fmt::format(R"({{"id":13,"op":"newProject","path":"{}"}})",
                                 (f.root / "other.vellumcast").string())),
              HasSubstr(R"("status":"ok")"));
  EXPECT_EQ(text_of(f.host->await(f.first)), kFirstCancelled);
  EXPECT_TRUE(f.registry().running.lock()->empty());
}

// The built-in recogniser on espeak-ng's speech, `repeats` times over.
struct SpokenFixture : RoadFixture {
  // Needs espeak-ng and ffmpeg on the machine; a failing command throws, so the test fails instead
  // of passing without speech.
  explicit SpokenFixture(int repeats) {
    const fs::path once = root / "once.wav";
    const fs::path talk = root / "talk.wav";
    // ffmpeg's stream_loop counts the extra passes, hence repeats - 1: one repeat gives 0 and 24
    // give 23.
    const std::string made = fmt::format(
        "espeak-ng -v en-us -s 150 -w '{}' 'the quick brown fox jumps over the lazy dog' && "
        "ffmpeg -v error -stream_loop {} -i '{}' -c copy '{}'",
        once.string(), repeats - 1, once.string(), talk.string());
    if (std::system(made.c_str()) != 0) throw std::runtime_error("could not make the speech");
    EXPECT_THAT(send(fmt::format(R"({{"id":1,"op":"newProject","path":"{}"}})",
                                 (root / "talk.vellumcast").string())),
                HasSubstr(R"("status":"ok")"));
    EXPECT_THAT(send(fmt::format(R"({{"id":2,"op":"importMedia","path":"{}"}})", talk.string())),
                HasSubstr(R"("status":"ok")"));
  }
  std::string send(std::string_view request_json) { return text_of(request(request_json)); }
  std::vector<float> fractions() {
    std::vector<float> out;
    for (const std::string& event : engine_events()) {
      auto value = parse_value(event);
      // Events of other kinds are skipped, so what remains is the transcription's progress in the
      // order it was emitted.
      if (value && value->find("event")->as_string() == "transcriptionProgress") {
        out.push_back(static_cast<float>(value->find("fraction")->as_double()));
      }
    }
    return out;
  }
};

// No folder "m" is made, as the built-in model needs no files from it.
constexpr std::string_view kBuiltinTranscribe =
    R"({"id":5,"op":"transcribe","source_id":1,"model_id":"pocketsphinx-en-us","models_dir":"m"})";

// The first fraction is the 0 sent before the run and the last is the 1 that goes with the commit.
// Equal neighbours count as sorted, so a repeated fraction passes.
TEST(TranscribeRequest, TheBuiltInRecogniserReportsRisingProgressFromZeroToOne) {
  SpokenFixture f(1);
  EXPECT_THAT(f.send(kBuiltinTranscribe),
              HasSubstr(R"({"id":5,"status":"ok","payload":{"kind":"transcribed","word_count":)"));
  const std::vector<float> fractions = f.fractions();
  ASSERT_GE(fractions.size(), 2u);
  EXPECT_EQ(fractions.front(), 0.0f);
  EXPECT_EQ(fractions.back(), 1.0f);
  EXPECT_TRUE(std::ranges::is_sorted(fractions));
}

TEST(TranscribeRequest, CancelTranscriptionStopsTheRecogniserAndStoresNothing) {
  // Long enough for the cancel to arrive while the recogniser is still at work.
  SpokenFixture f(24);  // about a minute
  auto pending = f.host->invoke_answer(f.shell.commands, "ipc",
                                       fmt::format(R"({{"request":{}}})", kBuiltinTranscribe));
  // Once the recogniser has reported a piece of its work.
  while (std::ranges::none_of(f.fractions(), [](float x) { return x > 0; })) {
    if (f.host->drain_main() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Sent once a fraction above 0 has been seen. The opening 0 would not do, since it is emitted
  // before the recogniser starts and the cancel would then not test a running one.
  EXPECT_EQ(text_of(f.invoke("cancel_transcription")), "null");
  EXPECT_EQ(text_of(f.host->await(pending)),
            R"({"id":5,"status":"err","error":{"code":"cancelled","message":)"
            R"("transcription was cancelled"}})");
  // No 1 was emitted, so the run stopped short of its end and of the commit.
  EXPECT_LT(f.fractions().back(), 1.0f);
  EXPECT_EQ(f.send(kNoTranscriptProbe), kNoWords);
}

// A loopback port that listens, so that a connection would wait there.
struct ListeningPort {
  // Non-blocking, so that connected() can ask for a peer and return at once when there is none.
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  uint16_t port = 0;
  ListeningPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is left at 0, which lets the system pick a free one. getsockname then writes the
    // chosen port into the same address, so it must follow the bind.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket, 4) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port = ntohs(address.sin_port);
  }
  ~ListeningPort() { ::close(socket); }
  // The system completes connections to a listening port by itself, so an attempt is found here
  // even though nothing was serving. The call takes the peer off the queue, so one attempt is
  // reported once.
  bool connected() const {
    const int peer = ::accept(socket, nullptr, nullptr);
    if (peer >= 0) ::close(peer);
    return peer >= 0;
  }
};

// The test keeps the dispatcher's mutex until its end, so a model request that needed it could not
// answer.
TEST(ModelRequests, AnswerWhileAnOperationHoldsTheDispatcher) {
  SpeechFixture f;
  const ListeningPort server;
  const auto held = shell::dispatcher_mutex(f.app).lock();
  // The fixture wrote the three bytes "lid" as this model's file, which is not its catalogue size:
  // hence "mismatched" with 3 bytes.
  EXPECT_EQ(
      f.send(fmt::format(
          R"({{"id":3,"op":"modelLocalStatuses","model_ids":["lid-ecapa"],"models_dir":"{}"}})",
          f.models.string())),
      R"({"id":3,"status":"ok","payload":{"kind":"modelStatuses","statuses":[{"model_id":)"
      R"("lid-ecapa","status":"mismatched","bytes_downloaded":3}]}})");
  // The unknown id is refused before the address is used, and the listening port proves it by
  // seeing no connection.
  EXPECT_EQ(f.send(fmt::format(R"({{"id":4,"op":"modelDownload","model_id":"nope",)"
                               R"("models_dir":"m","url":"https://127.0.0.1:{}/m.bin"}})",
                               server.port)),
            R"({"id":4,"status":"err","error":{"code":"invalid_command","message":)"
            R"("unknown transcription model id: nope"}})");
  EXPECT_FALSE(server.connected());
}

}  // namespace
}  // namespace vc::road
