/*
 * Feeds a descriptor through OpenSSL's digest one block at a time, so memory use follows the block
 * size and not the file size, then spells the sum as hexadecimal. A failed read comes back as an
 * IoError, while a digest that cannot be set up throws std::bad_alloc.
 */
#include "core/base/file_digest.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace vc {

std::expected<std::string, IoError> read_digest_hex(int fd, const std::filesystem::path& path,
                                                    DigestKind kind, size_t block_bytes) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                       EVP_MD_CTX_free);
  const EVP_MD* method = kind == DigestKind::Sha1 ? EVP_sha1() : EVP_sha256();
  if (!digest || EVP_DigestInit_ex(digest.get(), method, nullptr) != 1) throw std::bad_alloc();
  // `block_bytes` must be above 0: a read into an empty block returns 0, which the loop takes for
  // the end of the file.
  std::vector<std::byte> block(block_bytes);
  while (true) {
    const ssize_t length = ::read(fd, block.data(), block.size());
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return std::unexpected(io_error_from_errno("read", path, errno));
    if (length == 0) break;
    EVP_DigestUpdate(digest.get(), block.data(), static_cast<size_t>(length));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> sum{};
  unsigned int sum_length = 0;
  EVP_DigestFinal_ex(digest.get(), sum.data(), &sum_length);
  std::string hex;
  // Two digits per byte: a 32-byte SHA-256 sum makes 64 characters.
  hex.reserve(2 * sum_length);
  for (unsigned int i = 0; i < sum_length; ++i)
    fmt::format_to(std::back_inserter(hex), "{:02x}", sum[i]);
  return hex;
}

}  // namespace vc
