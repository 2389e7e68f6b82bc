/*
 * Runs the download functions against an in-memory server and a fresh temporary directory, then
 * compares error texts, requested offsets and the files left on disk. ScriptedFetch picks a
 * response by counting requests and logs each offset; the ScriptedBody it returns hands the bytes
 * out in small blocks, so one body takes several reads. A table covers resuming, restarting and
 * failing, and separate tests cover progress reports, refusals, two simultaneous downloads and the
 * checksum helpers. The expected numbers follow from the 3,000-byte tiny model and the 1,000-byte
 * default block.
 */
#include "core/transcribe/model_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/transcribe/model_download_testing.h"

namespace vc {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The scripted server: one response per request, in order, each body handed
// out in blocks of `chunk` bytes.
struct Response {
  // When set, the request itself fails and `body` is ignored.
  std::optional<FetchFailure> failure;
  std::string body;
  bool read_fails = false;  // after the body, the read fails
};

// Hands out a fixed string in blocks no larger than `chunk`, so reads come back shorter than a
// large buffer. The end, or the scripted failure, shows up on the read after the last byte.
class ScriptedBody final : public ModelBody {
 public:
  ScriptedBody(std::string bytes, bool read_fails, size_t chunk)
      : bytes_(std::move(bytes)), read_fails_(read_fails), chunk_(chunk) {}
  std::expected<size_t, std::string> read(std::span<std::byte> into) override {
    // Tested before copying, so bytes already scripted are delivered first and the failure can
    // strike only once they have gone out.
    if (position_ == bytes_.size()) {
      if (read_fails_) return std::unexpected(std::string("connection reset by peer"));
      return 0;
    }
    // With a chunk of 1000 and a larger buffer, a 1,234-byte body arrives as 1000, then 234, then
    // 0 for the end.
    const size_t length = std::min({into.size(), chunk_, bytes_.size() - position_});
    std::memcpy(into.data(), bytes_.data() + position_, length);
    position_ += length;
    return length;
  }

 private:
  std::string bytes_;
  bool read_fails_;
  size_t chunk_;
  size_t position_ = 0;
};

class ScriptedFetch {
 public:
  explicit ScriptedFetch(std::vector<Response> responses, size_t chunk = 1000)
      : responses_(std::move(responses)), chunk_(chunk) {}

  // The callable holds a pointer to this object, which must therefore outlive it.
  ModelFetch fetch() {
    return [this](std::string_view url,
                  uint64_t offset) -> std::expected<std::unique_ptr<ModelBody>, FetchFailure> {
      EXPECT_EQ(url, "https://models.test/m.bin");
      const std::lock_guard guard(mutex_);
      // Logged before looking for a response, so a request beyond the script still appears in
      // offsets(). The size after the push is also the request's number, counted from 1.
      offsets_.push_back(offset);
      if (offsets_.size() > responses_.size()) return std::unexpected(FetchFailure{"no more"});
      const Response& response = responses_[offsets_.size() - 1];
      if (response.failure) return std::unexpected(*response.failure);
      // The body gets its own copy of the bytes and does not depend on the script afterwards.
      return std::make_unique<ScriptedBody>(response.body, response.read_fails, chunk_);
    };
  }
  std::vector<uint64_t> offsets() {
    const std::lock_guard guard(mutex_);
    return offsets_;
  }

 private:
  // Guards `offsets_`, which also serves as the request counter.
  std::mutex mutex_;
  std::vector<Response> responses_;
  size_t chunk_;
  std::vector<uint64_t> offsets_;
};

// A missing file gives nullopt and an empty file gives an empty string, so the two cannot be
// confused in a comparison.
std::optional<std::string> read_file(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The next two constants are cut from this one at start-up, so it has to stay defined above them.
const std::string kModel = tiny_model_bytes();
const std::string kFirst1000 = kModel.substr(0, 1000);
// The length stays 3000 and only the last byte differs: 2999 * 7 mod 251 is 160, while 'x' is 120.
// The size check cannot catch this, only the digest can.
const std::string kWrong = kModel.substr(0, 2999) + "x";
// Belongs to the exact bytes of kWrong and has to change with them.
constexpr std::string_view kWrongSha1 = "b7310183c0a424d98e480da78dab301c24034cb6";
const FetchFailure k416{"the server answered HTTP status 416", true};

TEST(ModelDownload, RoundsAgainstAScriptedServer) {
  struct Case {
    std::string name;
    std::optional<std::string> final_before;
    std::optional<std::string> part_before;
    std::vector<Response> responses;
    std::string error;  // empty: success
    // Expected start of each request in order, so its length also fixes the number of requests.
    std::vector<uint64_t> offsets;
    std::optional<std::string> part_after;
  };
  // The 3 is the budget passed to the download below.
  const std::string exhausted = "download of lid-ecapa failed after 3 attempt(s): ";
  // Offsets follow from the bytes kept: three 500-byte bodies are requested from 0, 500 and 1000
  // and leave 1500. A full 3,000-byte body appended to 1000 kept bytes makes the 4000 of the
  // overrun. After a 416 the kept bytes are gone, so the next request starts from 0.
  const std::vector<Case> cases = {
      {"a verified final file needs no request", kModel, std::nullopt, {}, "", {}, std::nullopt},
      {"a wrong final file is fetched again from 0",
       kWrong,
       std::nullopt,
       {{{}, kModel}},
       "",
       {0},
       std::nullopt},
      {"a wrong final file is resumed from its partial file",
       kWrong,
       kFirst1000,
       {{{}, kModel.substr(1000)}},
       "",
       {1000},
       std::nullopt},
      {"a server that ignores the range overruns",
       std::nullopt,
       kFirst1000,
       {{{}, kModel}},
       "size mismatch for lid-ecapa: expected 3000 bytes, got 4000",
       {1000},
       std::nullopt},
      {"a 416 drops the partial file and the next round starts from 0",
       std::nullopt,
       kFirst1000,
       {{k416, ""}, {{}, kModel}},
       "",
       {1000, 0},
       std::nullopt},
      {"three 416s: the last failure is the server's",
       std::nullopt,
       kFirst1000,
       {{k416, ""}, {k416, ""}, {k416, ""}},
       exhausted + "the server answered HTTP status 416",
       {1000, 0, 0},
       std::nullopt},
      {"three short bodies keep the partial file",
       std::nullopt,
       std::nullopt,
       {{{}, kModel.substr(0, 500)}, {{}, kModel.substr(500, 500)}, {{}, kModel.substr(1000, 500)}},
       exhausted + "incomplete transfer",
       {0, 500, 1000},
       kModel.substr(0, 1500)},
      {"a short body is resumed in the next round",
       std::nullopt,
       std::nullopt,
       {{{}, kModel.substr(0, 1234)}, {{}, kModel.substr(1234)}},
       "",
       {0, 1234},
       std::nullopt},
      {"a partial file above the size is dropped unread",
       std::nullopt,
       kModel + "extra",
       {},
       "size mismatch for lid-ecapa: expected 3000 bytes, got 3005",
       {},
       std::nullopt},
      {"a complete file with the wrong digest",
       std::nullopt,
       std::nullopt,
       {{{}, kWrong}},
       fmt::format("checksum mismatch for lid-ecapa: expected {}, got {}", kTinyModelSha1,
                   kWrongSha1),
       {0},
       std::nullopt},
      {"a failed read ends the download at once",
       std::nullopt,
       std::nullopt,
       {{{}, kFirst1000, true}},
       "connection reset by peer",
       {0},
       kFirst1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path models = dir / "models";
    if (c.final_before) dir.write("models/tiny.bin", *c.final_before);
    if (c.part_before) dir.write("models/tiny.bin.part", *c.part_before);
    ScriptedFetch server(c.responses);

    // The last argument is an empty sink, so these rounds also require that a download works
    // without a listener.
    const auto result = download_catalogue_file(server.fetch(), models, tiny_model_entry(),
                                                "https://models.test/m.bin", 3, {});

    EXPECT_EQ(result ? "" : download_error_text(result.error()), c.error);
    EXPECT_EQ(server.offsets(), c.offsets);
    // Success must leave exactly the model's bytes under the final name. No failing case seeds a
    // final file, so nullopt there means nothing was renamed into place.
    EXPECT_EQ(read_file(models / "tiny.bin"),
              c.error.empty() ? std::optional(kModel) : std::nullopt);
    EXPECT_EQ(read_file(models / "tiny.bin.part"), c.part_after);
  }
}

TEST(ModelDownload, ReportsEveryBlockAndExceedsTheTotalOnlyOnTheOverrun) {
  const TempDir dir;
  dir.write("models/tiny.bin.part", kFirst1000);
  ScriptedFetch server({{{}, kModel}});
  std::vector<DownloadProgress> seen;
  const auto result = download_catalogue_file(
      server.fetch(), dir / "models", tiny_model_entry(), "https://models.test/m.bin", 3,
      [&](const DownloadProgress& progress) { seen.push_back(progress); });
  ASSERT_FALSE(result);
  // The 1000 bytes already on disk count towards `done` but get no report of their own: the three
  // 1,000-byte blocks give 2000, 3000 and 4000. The last block is reported although it passes the
  // total.
  const std::vector<DownloadProgress> expected = {{3000, 2000}, {3000, 3000}, {3000, 4000}};
  EXPECT_EQ(seen, expected);
}

TEST(ModelDownload, AVerifiedFileIsReportedByNothing) {
  const TempDir dir;
  dir.write("models/tiny.bin", kModel);
  // With no responses scripted, a request would fail, so success also shows that the server was
  // not needed.
  ScriptedFetch server({});
  int reports = 0;
  ASSERT_TRUE(download_catalogue_file(server.fetch(), dir / "models", tiny_model_entry(),
                                      "https://models.test/m.bin", 3,
                                      [&](const DownloadProgress&) { ++reports; }));
  EXPECT_EQ(reports, 0);
}

TEST(ModelDownload, RefusesWhatItCouldNotVerify) {
  const TempDir dir;
  // A good response is ready, so a refusal that did not happen would show up as a logged request.
  ScriptedFetch server({{{}, kModel}});
  // Goes through download_model so that the row comes from the real catalogue.
  const auto packaged = download_model(server.fetch(), dir.path(), ModelId::PocketsphinxEnUs,
                                       "https://models.test/m.bin", 3, {});
  ASSERT_FALSE(packaged);
  EXPECT_EQ(download_error_text(packaged.error()),
            "model 'pocketsphinx-en-us' comes with the system package pocketsphinx-en-us and is "
            "not downloaded");

  // The same row without its digest is refused too, with a text that differs from the packaged
  // model's.
  ModelCatalogueEntry no_digest = tiny_model_entry();
  no_digest.sha1 = std::nullopt;
  const auto unverifiable = download_catalogue_file(server.fetch(), dir.path(), no_digest,
                                                    "https://models.test/m.bin", 3, {});
  ASSERT_FALSE(unverifiable);
  EXPECT_EQ(download_error_text(unverifiable.error()),
            "model 'lid-ecapa' has no published checksum and is not downloaded");

  // The explicit length 3 keeps the NUL and the 'b'; built from the literal alone, the string
  // would end after 'a'.
  const auto nul = download_catalogue_file(server.fetch(), fs::path(std::string("a\0b", 3)),
                                           tiny_model_entry(), "https://models.test/m.bin", 3, {});
  ASSERT_FALSE(nul);
  EXPECT_EQ(download_error_text(nul.error()),
            "models_dir must not contain a NUL byte, got \"a\\0b\"");
  // Checked after the three refusals together: none of them sent a request or left anything in the
  // directory.
  EXPECT_TRUE(server.offsets().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Two downloads of one model at once append to one partial file unless they
// take turns; the second then finds the verified file.
TEST(ModelDownload, TwoDownloadsOfOneModelFetchOnce) {
  const TempDir dir;
  // Atomic because either thread may run the fetch.
  std::atomic<int> fetches = 0;
  const ModelFetch slow =
      [&](std::string_view,
          uint64_t offset) -> std::expected<std::unique_ptr<ModelBody>, FetchFailure> {
    ++fetches;
    // Holds the first download open long enough for the second to start while it is still under
    // way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::make_unique<ScriptedBody>(kModel.substr(offset), false, 100);
  };
  std::array<std::expected<void, DownloadError>, 2> results;
  {
    std::jthread first([&] {
      results[0] = download_catalogue_file(slow, dir / "models", tiny_model_entry(), "u", 3, {});
    });
    std::jthread second([&] {
      // Spells the same directory differently, so taking turns has to work by the file meant and
      // not by the text of the path.
      results[1] = download_catalogue_file(slow, dir / "models/.", tiny_model_entry(), "u", 3, {});
    });
  }
  // Both threads were joined at the closing brace above, and each wrote its own element, so
  // reading the results needs no lock.
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(read_file(dir / "models/tiny.bin"), kModel);
}

TEST(ModelDownload, ChecksumIsLowercaseHexOfTheWholeFile) {
  const TempDir dir;
  // Larger than one block, so the digest runs over several reads.
  std::string big;
  // A different letter per block makes the digest depend on the order of the blocks and on none
  // being skipped.
  for (int i = 0; i < 3; ++i) big += std::string(kDownloadBlockBytes, static_cast<char>('a' + i));
  const fs::path file = dir.write("big.bin", big);
  EXPECT_EQ(file_sha1_hex(file), "83eac958953415bc0a7ec7de1ac6d83ace5e01fe");
  EXPECT_TRUE(
      verify_model_checksum(dir.write("tiny.bin", kModel), ModelId::LidEcapa, kTinyModelSha1));
  // The right digest in upper case must fail, because the comparison is by exact text.
  const auto upper = verify_model_checksum(dir / "tiny.bin", ModelId::LidEcapa,
                                           "4548B5A6A23BABDBBD8E2E54BC99AFF19AE3BF34");
  ASSERT_FALSE(upper);
  EXPECT_TRUE(std::holds_alternative<DownloadError::ChecksumMismatch>(upper.error().cause));
  // A file that cannot be opened gives the file error and not a mismatch.
  const auto missing = verify_model_checksum(dir / "none.bin", ModelId::LidEcapa, kTinyModelSha1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(download_error_text(missing.error()),
            "could not open none.bin: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vc
