// The content hash of a media file: the BLAKE3 digest of all its bytes, as 64
// lowercase hexadecimal characters. It identifies a source or an asset after
// the file has moved, so every caller hashes the same way, in 16 MiB chunks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/io_error.h"

namespace vc {

inline constexpr uint64_t kContentHashChunkSize = 16 * 1024 * 1024;

// Called on the hashing thread with the fraction done.
using HashProgress = std::function<void(float)>;

// Reads the file on a worker thread while the calling thread digests the chunk
// before; memory stays at two chunks whatever the file's size. Progress: 0.0
// first (also when the open then fails), then after each chunk while the bytes
// hashed are fewer than the length read at the start, then 1.0 on success.
// An exception on either thread reaches the caller once both have stopped.
[[nodiscard]] std::expected<std::string, IoError> compute_content_hash(
    const std::filesystem::path& path, uint64_t chunk_size, const HashProgress& progress);

}  // namespace vc
