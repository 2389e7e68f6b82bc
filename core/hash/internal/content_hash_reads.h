// compute_content_hash with its reads made through read_call, so that tests can
// make a read fail, be interrupted or throw.
#pragma once

#include "core/hash/content_hash.h"
#include "core/hash/file_chunk_reader.h"

namespace vc {

[[nodiscard]] std::expected<std::string, IoError> compute_content_hash_with_reads(
    const std::filesystem::path& path, uint64_t chunk_size, const HashProgress& progress,
    ReadCall read_call);

}  // namespace vc
