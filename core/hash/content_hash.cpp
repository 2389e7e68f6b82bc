/*
 * Hashes a file with two threads that pass a fixed pair of buffers in a circle. The calling thread
 * checks the arguments, opens the file and starts the reader; the reader fills empty buffers and
 * sends them over one channel, and the calling thread digests them in order and returns them over
 * the other. Errors travel as the last result, exceptions of the reader through a shared pointer
 * that is looked at after the join. The hasher stays with the calling thread, which finalizes it
 * once the pipeline has succeeded.
 */
#include "core/hash/content_hash.h"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <exception>
#include <thread>
#include <utility>

#include "core/base/channel.h"
#include "core/base/regular_file.h"
#include "core/base/unique_fd.h"
#include "core/hash/file_chunk_reader.h"
#include "core/hash/internal/content_hash_reads.h"

namespace vc {

namespace {

// What the hashing side works with; the file goes to the reader.
struct HashPipeline {
  UniqueFd file;
  uint64_t chunk_size = 0;
  // Used for progress alone; the end of the data is what the reader finds, so a file that grows or
  // shrinks meanwhile is hashed as read.
  uint64_t file_length = 0;  // taken before reading
  const std::filesystem::path& path;
  ReadCall read_call;
  blake3_hasher& hasher;
  const HashProgress& progress;
};

void report(const HashProgress& progress, float fraction) {
  if (progress) progress(fraction);
}

// Digests every filled buffer and hands it back at full length, until the
// reader has sent a short or empty chunk, an error, or nothing more.
[[nodiscard]] std::expected<void, IoError> hash_chunks(HashPipeline& state,
                                                       Receiver<ChunkResult>& chunks,
                                                       Sender<ChunkBuffer>& empty_buffers) {
  uint64_t hashed = 0;
  while (std::optional<ChunkResult> message = chunks.recv()) {
    if (!*message) return std::unexpected(std::move(message->error()));
    ChunkBuffer& buffer = **message;
    // An empty chunk comes when the file's length is a multiple of the chunk size, zero included:
    // the last full chunk could not yet show that the file had ended.
    if (buffer.empty()) return {};
    blake3_hasher_update(&state.hasher, buffer.data(), buffer.size());
    hashed += buffer.size();
    // The final chunk reports nothing here, as 1.0 is left to the caller on success. An empty file
    // never gets this far, so there is no division by zero.
    if (hashed < state.file_length) {
      report(state.progress, static_cast<float>(static_cast<double>(hashed) /
                                                static_cast<double>(state.file_length)));
    }
    // The reader fills a buffer up to its length and takes a result shorter than chunk_size for
    // the end of the file, so a buffer must go back at full length.
    buffer.resize(state.chunk_size);
    // The reader may have stopped already; the buffer is then freed.
    (void)empty_buffers.send(std::move(buffer));
  }
  return {};
}

[[nodiscard]] std::expected<void, IoError> run_hash_pipeline(HashPipeline state) {
  Channel<ChunkResult> chunks = make_channel<ChunkResult>(1);
  Channel<ChunkBuffer> empty_buffers = make_channel<ChunkBuffer>(std::nullopt);
  // Two buffers let one be filled while the other is digested. They are the whole supply: the
  // reader waits when neither has come back.
  for (int i = 0; i < 2; ++i) {
    [[maybe_unused]] const bool seeded = empty_buffers.sender.send(ChunkBuffer(state.chunk_size));
    assert(seeded && "this call holds the receiving end");
  }

  std::exception_ptr reader_failure;
  std::expected<void, IoError> outcome;
  {
    std::jthread reader_thread(
        [&reader_failure, reader = FileChunkReader{
                              .results = std::move(chunks.sender),
                              .file = std::move(state.file),
                              .empty_buffers = std::move(empty_buffers.receiver),
                              .chunk_size = state.chunk_size,
                              .path = state.path,
                              .read_call = std::move(state.read_call),
                          }]() mutable {
          try {
            file_chunk_reader(std::move(reader));
          } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // carried over to the calling thread.
            reader_failure = std::current_exception();
          }
        });
    // Declared after the thread, so destroyed before it is joined: whichever
    // way the hashing loop ends, a reader waiting on either channel wakes up.
    struct CloseHashingEnds {
      Channel<ChunkResult>& chunks;
      Channel<ChunkBuffer>& empty_buffers;
      ~CloseHashingEnds() {
        chunks.receiver.close();
        empty_buffers.sender.close();
      }
    } close_hashing_ends{chunks, empty_buffers};
    outcome = hash_chunks(state, chunks.receiver, empty_buffers.sender);
  }
  // The join at the end of the block makes this read free of a race. Without the check, a reader
  // that threw would look like a normal end of data, and the digest of a part of the file would be
  // returned.
  if (reader_failure) std::rethrow_exception(reader_failure);
  return outcome;
}

// Writes the high half of each byte first: 0xA7 gives index 10, 'a', then 7, '7'.
std::string lowercase_hex(const uint8_t (&digest)[BLAKE3_OUT_LEN]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * BLAKE3_OUT_LEN);
  for (uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xf]);
  }
  return text;
}

}  // namespace

std::expected<std::string, IoError> compute_content_hash_with_reads(
    const std::filesystem::path& path, uint64_t chunk_size, const HashProgress& progress,
    ReadCall read_call) {
  report(progress, 0.0f);
  if (std::optional<std::string> refusal = nul_byte_refusal("path", path)) {
    return std::unexpected(IoError{0, std::move(*refusal)});
  }
  // With zero-length buffers the first chunk would come back empty, and the digest of no bytes
  // would pass for the file's.
  if (chunk_size == 0) return std::unexpected(IoError{0, "chunk_size must be positive, got 0"});
  std::expected<UniqueFd, IoError> file = open_regular_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  // Asks the open descriptor, not the path, so the length belongs to the file being read even if
  // the path is replaced meanwhile.
  struct stat metadata {};
  if (::fstat(file->get(), &metadata) != 0) {
    return std::unexpected(io_error_from_errno("inspect", path, errno));
  }

  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::expected<void, IoError> outcome = run_hash_pipeline(HashPipeline{
      .file = std::move(*file),
      .chunk_size = chunk_size,
      .file_length = static_cast<uint64_t>(metadata.st_size),
      .path = path,
      .read_call = std::move(read_call),
      .hasher = hasher,
      .progress = progress,
  });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  report(progress, 1.0f);
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  return lowercase_hex(digest);
}

std::expected<std::string, IoError> compute_content_hash(const std::filesystem::path& path,
                                                         uint64_t chunk_size,
                                                         const HashProgress& progress) {
  return compute_content_hash_with_reads(path, chunk_size, progress, ::read);
}

}  // namespace vc
