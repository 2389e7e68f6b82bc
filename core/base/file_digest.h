// A whole file's cryptographic digest (OpenSSL's libcrypto), written as
// lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/base/io_error.h"

namespace vc {

enum class DigestKind : uint8_t { Sha1, Sha256 };

// The digest of what `fd` reads from its position to the end, in blocks of
// `block_bytes`; a read failure is told with `path`'s name.
[[nodiscard]] std::expected<std::string, IoError> read_digest_hex(int fd,
                                                                  const std::filesystem::path& path,
                                                                  DigestKind kind,
                                                                  size_t block_bytes);

}  // namespace vc
