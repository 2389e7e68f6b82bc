/*
 * Runs the whole hashing pipeline on real files in a temporary directory. Most tests go through
 * the internal entry that takes the read call, so that a read can fail or throw at a chosen point,
 * and record the progress values next to the digest. Digests are compared with those of the b3sum
 * command, an implementation apart from this code. The failure tests also need the call to return
 * at all: a thread left waiting would hang them.
 */
#include "core/hash/content_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>

#include "core/base/temp_dir_testing.h"
#include "core/hash/internal/content_hash_reads.h"

namespace vc {
namespace {

using testing::TempDir;

constexpr uint64_t kMiB = 1024 * 1024;

// The fixed seed gives the same bytes on each run. The size goes into the name, which the tests
// below expect in error messages.
std::filesystem::path write_seeded_file(const TempDir& dir, uint64_t size) {
  std::filesystem::path path = dir / ("seeded-" + std::to_string(size) + ".bin");
  std::mt19937_64 random(20240601);
  std::string bytes(size, '\0');
  // Keeps the top 8 bits of each 64-bit number.
  for (char& byte : bytes) byte = static_cast<char>(random() >> 56);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The command ends its output with a line feed, which is cut off so that the text compares equal
// to the bare digest.
std::string b3sum_of(const std::filesystem::path& path) {
  testing::CommandOutput run = testing::run_command("b3sum --no-names '" + path.string() + "'");
  EXPECT_EQ(run.status, 0) << "b3sum must be installed (scripts/setup)";
  if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run.out;
}

struct Hashed {
  std::expected<std::string, IoError> digest;
  std::vector<float> progress;
};

Hashed hash(const std::filesystem::path& path, ReadCall read_call = ::read) {
  Hashed hashed;
  hashed.digest = compute_content_hash_with_reads(
      path, kContentHashChunkSize, [&](float fraction) { hashed.progress.push_back(fraction); },
      std::move(read_call));
  return hashed;
}

TEST(ContentHash, EqualsB3sumAndReportsProgressPerChunk) {
  struct Case {
    uint64_t size;
    std::vector<float> progress;
  };
  // Steps appear only while bytes remain: for 40 MiB the chunks end at 16/40 = 0.4 and 32/40 =
  // 0.8, and the last one reaches the length and is left to the final 1.0. A file of exactly 16
  // MiB therefore has no step between 0.0 and 1.0.
  const Case cases[] = {
      {0, {0.0f, 1.0f}},
      {1, {0.0f, 1.0f}},
      {16 * kMiB, {0.0f, 1.0f}},
      {16 * kMiB + 1, {0.0f, static_cast<float>(16.0 * kMiB / (16.0 * kMiB + 1)), 1.0f}},
      {40 * kMiB, {0.0f, 0.4f, 0.8f, 1.0f}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::filesystem::path path = write_seeded_file(dir, c.size);
    const Hashed hashed = hash(path);
    ASSERT_TRUE(hashed.digest) << hashed.digest.error().message;
    EXPECT_EQ(*hashed.digest, b3sum_of(path)) << c.size;
    EXPECT_EQ(hashed.digest->size(), 64u);
    EXPECT_EQ(hashed.progress, c.progress) << c.size;
    // Frees the space before the next size is written.
    std::filesystem::remove(path);
  }
}

TEST(ContentHash, AFileThatCannotBeOpenedReportsOnlyTheStart) {
  TempDir dir;
  const Hashed hashed = hash(dir / "missing.mp4");
  ASSERT_FALSE(hashed.digest);
  EXPECT_EQ(hashed.digest.error().message,
            "could not open missing.mp4: No such file or directory (os error 2)");
  EXPECT_EQ(hashed.progress, std::vector<float>{0.0f});
}

TEST(ContentHash, RefusesANulByteAndAZeroChunkSize) {
  TempDir dir;
  const std::filesystem::path path = write_seeded_file(dir, 10);
  // The NUL sits inside the path, so the string has to be put together with an explicit length; a
  // literal would end there.
  const Hashed nul = hash(path.string() + std::string(1, '\0') + "x");
  ASSERT_FALSE(nul.digest);
  EXPECT_EQ(nul.digest.error().message,
            R"(path must not contain a NUL byte, got "seeded-10.bin\0x")");
  const auto zero = compute_content_hash(path, 0, {});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "chunk_size must be positive, got 0");
}

// The descriptor fails on its second read: the error comes back once the
// reader has stopped and closed the file.
TEST(ContentHash, AReadErrorMidFileEndsThePipelineWithThatError) {
  TempDir dir;
  const std::filesystem::path path = write_seeded_file(dir, 20 * kMiB);
  int reads = 0;
  int read_fd = -1;
  const Hashed hashed = hash(path, [&](int fd, void* data, size_t n) {
    read_fd = fd;
    if (++reads == 2) {
      errno = EIO;
      return ssize_t{-1};
    }
    return ::read(fd, data, n);
  });
  ASSERT_FALSE(hashed.digest);
  EXPECT_EQ(hashed.digest.error(),
            (IoError{EIO, "could not read seeded-20971520.bin: Input/output error (os error 5)"}));
  // One chunk of 16 MiB out of 20 was digested before the failure, 16/20 = 0.8, and no 1.0 follows
  // an error.
  EXPECT_EQ(hashed.progress, (std::vector<float>{0.0f, 0.8f}));
  // The reader thread has been joined by the time the call returns, so its descriptor must be
  // closed already.
  EXPECT_TRUE(::fcntl(read_fd, F_GETFD) == -1 && errno == EBADF);
}

// An exception on either thread reaches the caller after both have stopped,
// whichever channel the other side was waiting on.
TEST(ContentHash, AnExceptionOnEitherThreadNeverHangsTheOther) {
  TempDir dir;
  const std::filesystem::path path = write_seeded_file(dir, 4 * 1024);
  // 4096 bytes in chunks of 256 make 16 chunks, far more than the two buffers, so both sides are
  // still at work when one of them throws.
  constexpr uint64_t kSmallChunk = 256;
  auto throwing_read = [](int reads_before_throw, auto make_exception) {
    // The count lives in the closure, hence mutable; the call after the allowed number of reads
    // throws.
    return [=, reads = 0](int fd, void* data, size_t n) mutable -> ssize_t {
      if (++reads > reads_before_throw) throw make_exception();
      return ::read(fd, data, n);
    };
  };
  auto hash_with = [&](HashProgress progress, ReadCall read_call) {
    return compute_content_hash_with_reads(path, kSmallChunk, progress, std::move(read_call));
  };
  // The hashing side throws at its first chunk, or its third.
  for (int at : {1, 3}) {
    int chunks = 0;
    auto progress = [&](float fraction) {
      // The report of 0.0 comes before the reader thread exists, so it is let through and the
      // throw happens inside the hashing loop.
      if (fraction > 0 && ++chunks == at) throw std::bad_alloc();
    };
    EXPECT_THROW((void)hash_with(progress, ::read), std::bad_alloc) << at;
  }
  EXPECT_THROW((void)hash_with(
                   [](float fraction) {
                     if (fraction > 0) throw std::runtime_error("progress sink failed");
                   },
                   ::read),
               std::runtime_error);
  // The reader throws before its first read, or midway.
  for (int reads : {0, 5}) {
    // With 5, five chunks are read and the sixth read throws. The progress function is empty here,
    // which the hashing side must accept.
    EXPECT_THROW((void)hash_with({}, throwing_read(reads, [] { return std::bad_alloc(); })),
                 std::bad_alloc)
        << reads;
  }
}

}  // namespace
}  // namespace vc
