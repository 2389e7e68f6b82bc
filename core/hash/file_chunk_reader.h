// The reading half of content hashing: a thread body that fills the buffers
// the hashing thread hands it with the next bytes of a file, and sends them
// back filled. Buffers travel over two channels, so each is owned by one
// thread at a time, and the reader allocates none of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/base/channel.h"
#include "core/base/io_error.h"
#include "core/base/read_buffer_allocator.h"
#include "core/base/unique_fd.h"

namespace vc {

// Its bytes are read into before they are read, so growing it clears nothing;
// it starts on a page, where the kernel copies fastest.
using ChunkBuffer = std::vector<uint8_t, ReadBufferAllocator<uint8_t>>;
// A filled buffer (its length the bytes read) or the error that stopped the reader.
using ChunkResult = std::expected<ChunkBuffer, IoError>;

// read(2)'s shape; tests put a failing read in its place.
using ReadCall = std::function<ssize_t(int fd, void* data, size_t size)>;

// What the reader owns until it stops. The members are declared in the reverse
// of the order of letting go, so on any way out (an exception too) the
// empty-buffer end is dropped first, then the file is closed, then the results
// end is dropped, which tells the hashing side there is nothing more.
struct FileChunkReader {
  Sender<ChunkResult> results;
  UniqueFd file;                        // positioned at its start
  Receiver<ChunkBuffer> empty_buffers;  // each buffer's length is the bytes to read into it
  uint64_t chunk_size = 0;              // a filled buffer shorter than this means end of file
  std::filesystem::path path;           // for the error message only
  ReadCall read_call = ::read;
};

// The thread body. Stops when the empty-buffer channel closes, a send fails, a
// read fails (the error is sent as the last result; interrupted reads are
// retried) or a short chunk has been sent.
void file_chunk_reader(FileChunkReader reader);

}  // namespace vc
