/*
 * Checks the corpus match against real files: ffmpeg makes two tones once for the suite, sha256sum
 * gives their digests, and the fixture's tests ask about them through a table built on those
 * digests. Files and digests are shared static state, while the cache is a new member for each
 * test, so an answer kept in one cannot reach another. The last two tests do without the fixture
 * and check the shipped table's form and the command's answer.
 */
#include "shell/ipc_bench/corpus.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/base/temp_dir_testing.h"
#include "shell/commands/commands_testing.h"

namespace vc::ipc_bench {
namespace {

using vc::testing::run_command;

// Two short recordings made by ffmpeg, and a table that knows them: the first
// by its digest in upper case, as sha256sum writes it otherwise.
class CorpusMatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vc::testing::TempDir;
    talk_ = make("talk.wav", "sine=frequency=440:duration=2");
    tone_ = make("tone.wav", "sine=frequency=880:duration=2");
    upper_ = digest(talk_);
    // toupper is undefined for most negative values, hence the cast to unsigned char first.
    for (char& c : upper_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tone_digest_ = digest(tone_);
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::filesystem::path make(const std::string& name, const std::string& source) {
    const std::filesystem::path path = *dir_ / name;
    // 2>&1 brings ffmpeg's error text into run.out, which the exception below carries.
    const auto run = run_command("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i " +
                                 source + " -fflags +bitexact '" + path.string() + "' 2>&1");
    if (run.status != 0) throw std::runtime_error("ffmpeg: " + run.out);
    return path;
  }
  // sha256sum's digest, the yardstick.
  static std::string digest(const std::filesystem::path& path) {
    // sha256sum prints the digest and then the file's name, so only the first 64 characters are
    // kept.
    return run_command("sha256sum '" + path.string() + "'").out.substr(0, 64);
  }

  BenchmarkCorpus corpus() const {
    // The table holds views into the static strings, so these must outlive it. The reference of 2
    // stands second, yet Talk, the first recording, matches by it.
    return {{{{upper_, "Talk"}, {tone_digest_, "Tone"}, {"", ""}, {"", ""}}},
            {{1000, 2, 3000, 4000}}};
  }
  std::optional<std::string> match(const std::filesystem::path& path, double seconds) {
    return match_benchmark_corpus(corpus(), cache_, path, seconds);
  }

  static inline vc::testing::TempDir* dir_ = nullptr;
  static inline std::filesystem::path talk_, tone_;
  static inline std::string upper_, tone_digest_;
  CorpusCache cache_;
};

TEST_F(CorpusMatch, FindsTheTitleByDigestInAnyCaseWithinAMinuteOfAReferenceDuration) {
  EXPECT_EQ(match(talk_, 2.0), "Talk");
  // 62 lies exactly 60 from the reference of 2, the last value let in.
  EXPECT_EQ(match(tone_, 62.0), "Tone");
  EXPECT_EQ(digest(talk_), *file_sha256_hex(talk_));
}

TEST_F(CorpusMatch, ADurationOutsideTheGateGivesNullWithoutHashingAndTheNullIsKept) {
  const double inf = std::numeric_limits<double>::infinity();
  // 62.5 is 60.5 from 2, and 4061 is 61 from 4000. 0 and -1 lie within 60 of 2 and are refused
  // only for not being positive.
  for (const double seconds :
       {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf, 62.5, 4061.0}) {
    // Each duration needs its own cache, or the first null would answer for all the others.
    CorpusCache cache;
    EXPECT_EQ(match_benchmark_corpus(corpus(), cache, talk_, seconds), std::nullopt) << seconds;
    // Had the file been hashed, the title would have been found; a good
    // duration now still gets the kept answer.
    EXPECT_EQ(match_benchmark_corpus(corpus(), cache, talk_, 2.0), std::nullopt) << seconds;
  }
}

TEST_F(CorpusMatch, APathKeepsItsFirstAnswerWhateverTheSecondsAndSpelling) {
  EXPECT_EQ(match(talk_, 2.0), "Talk");
  // Neither -1 nor 0 passes the duration test, so these two titles can only come from the cache.
  EXPECT_EQ(match(talk_, -1.0), "Talk");
  EXPECT_EQ(match(talk_.parent_path() / "." / talk_.filename(), 0.0), "Talk");
}

TEST_F(CorpusMatch, MissingAndUnknownFilesGiveNull) {
  EXPECT_EQ(match(*dir_ / "missing.wav", 2.0), std::nullopt);
  EXPECT_EQ(match(dir_->path(), 2.0), std::nullopt);  // a folder is no recording
  const std::filesystem::path other = *dir_ / "other.wav";
  std::ofstream(other) << "not in the table";
  EXPECT_EQ(match(other, 2.0), std::nullopt);
}

TEST_F(CorpusMatch, APoisonedCacheIsNeitherReadNorWritten) {
  const std::filesystem::path copy = *dir_ / "copy.wav";
  std::filesystem::copy_file(talk_, copy, std::filesystem::copy_options::overwrite_existing);
  try {
    // The exception destroys this guard while it holds the lock, which poisons the mutex.
    auto held = cache_.answers.lock();
    throw std::runtime_error("a holder unwinds");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(match(copy, 2.0), "Talk");
  std::ofstream(copy) << "changed";
  // Same path, new content: a stored answer would still say Talk, so none shows that nothing was
  // written.
  EXPECT_EQ(match(copy, 2.0), std::nullopt);
}

TEST(CorpusTable, HoldsFourLowerCaseDigestsWithTitles) {
  for (const CorpusRecording& recording : kBenchmarkCorpus.recordings) {
    EXPECT_EQ(recording.sha256.size(), 64u) << recording.title;
    EXPECT_EQ(recording.sha256.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    EXPECT_FALSE(recording.title.empty());
  }
}

TEST(BenchmarkCorpusMatchCommand, AnswersNullForAFileOutsideTheCorpus) {
  commands::ShellFixture f;
  // 120 passes the duration test, so the null comes from the file that cannot be opened.
  EXPECT_EQ(f.invoke("benchmark_corpus_match", R"({"path":"/nonexistent/talk.mp4","seconds":120})"),
            commands::resolved("null"));
}

}  // namespace
}  // namespace vc::ipc_bench
