#include "core/hash/file_chunk_reader.h"

#include <cerrno>
#include <utility>

namespace vc {

namespace {

// Reads until the buffer is full or the file ends; the bytes read, or the
// error of a read that failed for another reason than a signal.
[[nodiscard]] std::expected<size_t, IoError> fill_buffer(FileChunkReader& reader,
                                                         ChunkBuffer& buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got =
        reader.read_call(reader.file.get(), buffer.data() + filled, buffer.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      return std::unexpected(io_error_from_errno("read", reader.path, code));
    }
    filled += static_cast<size_t>(got);
  }
  return filled;
}

}  // namespace

void file_chunk_reader(FileChunkReader reader) {
  while (std::optional<ChunkBuffer> buffer = reader.empty_buffers.recv()) {
    const std::expected<size_t, IoError> filled = fill_buffer(reader, *buffer);
    if (!filled) {
      // Nothing can be done when the hashing side has gone as well.
      (void)reader.results.send(std::unexpected(filled.error()));
      return;
    }
    buffer->resize(*filled);
    if (!reader.results.send(std::move(*buffer))) return;
    if (*filled < reader.chunk_size) return;
  }
}

}  // namespace vc
