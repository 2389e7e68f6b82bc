/*
 * Tests the reader thread alone, with the test in the place of the hashing side: it sends empty
 * buffers, receives results and looks at their lengths. Buffers are sent up front, so the number
 * sent bounds how many chunks the reader can deliver. The end of a run shows as a closed results
 * channel, and some tests then join the thread to check what it left behind, such as the closed
 * file.
 */
#include "core/hash/file_chunk_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

using testing::TempDir;

// The test plays the hashing side by hand: it holds the far end of each
// channel. The thread is joined after both ends have closed.
struct ReaderRun {
  // Members are destroyed in reverse order, so being first makes the thread the last to go: the
  // channel ends are dropped before the join, and a reader still waiting wakes up instead of
  // blocking it.
  std::jthread thread;
  Sender<ChunkBuffer> empty_buffers;
  Receiver<ChunkResult> results;
  // The bare number, for checking that the reader closed it; the reader owns the descriptor.
  int fd = -1;
};

ReaderRun start_reader(const std::filesystem::path& path, uint64_t chunk_size,
                       ReadCall read_call = ::read) {
  Channel<ChunkBuffer> empty = make_channel<ChunkBuffer>(std::nullopt);
  Channel<ChunkResult> results = make_channel<ChunkResult>(1);
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(file);
  // The number is taken while the file is still here, before the next statement moves it into the
  // reader.
  ReaderRun run{{}, std::move(empty.sender), std::move(results.receiver), file.get()};
  run.thread = std::jthread(file_chunk_reader, FileChunkReader{
                                                   .results = std::move(results.sender),
                                                   .file = std::move(file),
                                                   .empty_buffers = std::move(empty.receiver),
                                                   .chunk_size = chunk_size,
                                                   .path = path,
                                                   .read_call = std::move(read_call),
                                               });
  return run;
}

std::filesystem::path write_file(const TempDir& dir, const std::string& bytes) {
  std::filesystem::path path = dir / "clip.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Asking for the flags of a descriptor that is not open fails with EBADF, and changes nothing if
// it is open.
bool fd_is_closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// The length of the next result, or -1 for an error, or -2 for a closed channel.
int next_length(ReaderRun& run) {
  std::optional<ChunkResult> result = run.results.recv();
  if (!result) return -2;
  if (!*result) return -1;
  return static_cast<int>((*result)->size());
}

TEST(FileChunkReader, AnExactMultipleEndsWithOneEmptyBuffer) {
  TempDir dir;
  ReaderRun run = start_reader(write_file(dir, "abcdefgh"), 4);
  // Eight bytes fill two buffers of 4. The second is full, so the reader needs a third to find the
  // end of the file, and sends it back empty.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.empty_buffers.send(ChunkBuffer(4)));
  std::optional<ChunkResult> first = run.results.recv();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::string((*first)->begin(), (*first)->end()), "abcd");
  EXPECT_EQ(next_length(run), 4);
  EXPECT_EQ(next_length(run), 0);
  EXPECT_EQ(next_length(run), -2);
  run.thread.join();
  EXPECT_TRUE(fd_is_closed(run.fd));
}

TEST(FileChunkReader, AShortChunkEndsTheReader) {
  TempDir dir;
  ReaderRun run = start_reader(write_file(dir, "abcdef"), 4);
  // One buffer more than needed: 2 bytes are fewer than the chunk size of 4, so the reader stops
  // without taking the third.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.empty_buffers.send(ChunkBuffer(4)));
  EXPECT_EQ(next_length(run), 4);
  EXPECT_EQ(next_length(run), 2);
  EXPECT_EQ(next_length(run), -2);
}

TEST(FileChunkReader, ABufferOfLengthZeroComesBackEmptyAndEndsTheReader) {
  TempDir dir;
  ReaderRun run = start_reader(write_file(dir, "abcdef"), 4);
  // The fill loop has no room to read into and returns 0 without a read call, and 0 is below the
  // chunk size, which counts as the end of the file.
  ASSERT_TRUE(run.empty_buffers.send(ChunkBuffer{}));
  EXPECT_EQ(next_length(run), 0);
  EXPECT_EQ(next_length(run), -2);
}

TEST(FileChunkReader, ClosingTheEmptyBufferChannelWhileItWaitsClosesTheFileAndSendsNothing) {
  TempDir dir;
  // Declared before the run, so the counter outlives the thread that changes it.
  int reads = 0;
  ReaderRun run = start_reader(write_file(dir, "abcdef"), 4, [&](int fd, void* data, size_t n) {
    ++reads;
    return ::read(fd, data, n);
  });
  // Gives the reader time to start waiting. The checks below hold as well if it has not got that
  // far.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  run.empty_buffers.close();
  EXPECT_EQ(next_length(run), -2);
  run.thread.join();
  // Read after the join, so the two threads do not touch the counter at once.
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(fd_is_closed(run.fd));
}

TEST(FileChunkReader, RetriesAnInterruptedReadAndSendsAnyOtherErrorLast) {
  TempDir dir;
  int reads = 0;
  ReaderRun run = start_reader(write_file(dir, "abcdefgh"), 4, [&](int fd, void* data, size_t n) {
    ++reads;
    // Calls 1 and 3 are interrupted, and calls 2 and 4 repeat them and fill the two buffers. Call
    // 5, for the third buffer, fails for good.
    if (reads == 1 || reads == 3) {
      errno = EINTR;
      return ssize_t{-1};
    }
    if (reads == 5) {
      errno = EIO;
      return ssize_t{-1};
    }
    return ::read(fd, data, n);
  });
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.empty_buffers.send(ChunkBuffer(4)));
  EXPECT_EQ(next_length(run), 4);
  EXPECT_EQ(next_length(run), 4);
  std::optional<ChunkResult> failure = run.results.recv();
  ASSERT_TRUE(failure && !*failure);
  EXPECT_EQ(failure->error().message, "could not read clip.bin: Input/output error (os error 5)");
  EXPECT_EQ(next_length(run), -2);
}

// A read that returns less than asked is followed by another into the rest.
TEST(FileChunkReader, FillsABufferAcrossPartialReads) {
  TempDir dir;
  ReaderRun run = start_reader(write_file(dir, "abcdefg"), 4, [](int fd, void* data, size_t n) {
    // One byte a call: four calls fill the first buffer, three more bring the rest of the 7 bytes,
    // and the next returns 0, which ends the second buffer at length 3.
    return ::read(fd, data, std::min<size_t>(n, 1));
  });
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run.empty_buffers.send(ChunkBuffer(4)));
  EXPECT_EQ(next_length(run), 4);
  EXPECT_EQ(next_length(run), 3);
  EXPECT_EQ(next_length(run), -2);
}

}  // namespace
}  // namespace vc
