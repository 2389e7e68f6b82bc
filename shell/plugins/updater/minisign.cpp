/*
 * Turns the text of a minisign public key into its parts and checks a minisign signature against a
 * file on disk and against the signature's own trusted comment. Both entry points cut their text
 * into lines, decode the base64 line and test its exact length before reading fields at fixed
 * offsets. Verification then picks the message, which is the whole file or its BLAKE2b-512 digest,
 * and asks OpenSSL twice: once for the file and once for the trusted comment. A failure at any
 * step ends the check with a text saying which step it was.
 */
#include "shell/plugins/updater/minisign.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/env.h"

namespace vc::host {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix: the signed comment text starts right after it, so
// dropping the space here would change the bytes that are checked.
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr size_t kSignatureBytes = 64;
// The layout is algorithm, key id, signature: 2 + 8 + 64 = 74 bytes, which base64 writes as 100
// characters ending in one '='.
constexpr size_t kSignatureLineBytes = 2 + 8 + kSignatureBytes;
constexpr size_t kKeyLineBytes = 2 + 8 + 32;
constexpr size_t kChunkBytes = 1 << 16;

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> base64_decode(std::string_view text) {
  text = trim_ascii_space(text);
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  Bytes bytes(text.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const uint8_t*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off by hand. A
  // signature line of 100 characters decodes to 75, less 1 for its '=', giving 74.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  bytes.resize(static_cast<size_t>(decoded) - padding);
  return bytes;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line ("a\n"
// is one line), an empty one in between is kept, and a '\r' before the newline is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// As minisign shows a key id: the little-endian number in hexadecimal.
std::string key_id_text(std::span<const uint8_t> id) {
  std::string text;
  // Walks from the last byte to the first, so the id bytes 01 02 .. 08 read 0807060504030201.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
  return text;
}

// Ed25519 does its own hashing, so no digest is named and the message has to be in memory as a
// whole. OpenSSL answers 1 only for a match; a mismatch and an internal error both count as false.
bool ed25519_verifies(const MinisignKey& key, std::span<const uint8_t> signature,
                      std::span<const uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!public_key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

// Reads errno, so call it directly after the stream failed, before another call can overwrite it.
std::expected<Bytes, std::string> read_failure(const std::filesystem::path& file) {
  return std::unexpected(
      fmt::format("cannot read {}: {}", file.filename().string(), std::strerror(errno)));
}

std::expected<Bytes, std::string> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return read_failure(file);
  Bytes bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return read_failure(file);
  return bytes;
}

std::expected<Bytes, std::string> blake2b512_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return read_failure(file);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1) {
    return std::unexpected("BLAKE2b-512 is not available");
  }
  std::vector<char> chunk(kChunkBytes);
  // The last read usually comes up short and sets the end-of-file state, yet gcount() still tells
  // how much arrived. A file of 70000 bytes is hashed as 65536 and then 4464.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(in.gcount()));
  }
  // The loop also ends on a read error; only bad() tells that from the normal end, and a digest of
  // half a file must not be returned.
  if (in.bad()) return read_failure(file);
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &size);
  digest.resize(size);
  return digest;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  std::string_view line;
  // The last line that is neither blank nor an untrusted comment wins, so a bare key line and a
  // whole key file both work. With no such line the empty view fails to decode below.
  for (const std::string_view candidate : lines_of(text)) {
    if (!trim_ascii_space(candidate).empty() && !candidate.starts_with(kUntrusted)) {
      line = candidate;
    }
  }
  const std::optional<Bytes> bytes = base64_decode(line);
  if (!bytes) return std::unexpected("the public key is not base64");
  if (bytes->size() != kKeyLineBytes) {
    return std::unexpected(
        fmt::format("the public key has {} bytes, expected {}", bytes->size(), kKeyLineBytes));
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected("the public key is not an Ed25519 minisign key");
  }
  MinisignKey key;
  // Bytes 2 to 9 are the id and 10 to 41 the key; the length test above makes both copies stay in
  // range.
  std::copy_n(bytes->begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view signature,
                                                 const std::filesystem::path& file) {
  const std::vector<std::string_view> lines = lines_of(signature);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const std::optional<Bytes> line = base64_decode(lines[1]);
  if (!line || line->size() != kSignatureLineBytes) {
    return std::unexpected("the signature line is malformed");
  }
  const std::string_view algorithm(reinterpret_cast<const char*>(line->data()), 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    return std::unexpected(fmt::format("unknown signature algorithm \"{}\"", algorithm));
  }
  const std::span<const uint8_t> id(line->data() + 2, 8);
  // Comparing ids first gives a signature by another key its own message instead of a plain
  // mismatch. The id proves nothing; the checks below do.
  if (!std::ranges::equal(id, key.id)) {
    return std::unexpected(fmt::format("the signature is by another key (key id {}, expected {})",
                                       key_id_text(id), key_id_text(key.id)));
  }
  const std::span<const uint8_t> file_signature(line->data() + 10, kSignatureBytes);
  // "ED" needs only a chunk in memory at a time, while "Ed" loads the whole file.
  auto message = algorithm == "ED" ? blake2b512_of(file) : file_bytes(file);
  if (!message) return std::unexpected(message.error());
  if (!ed25519_verifies(key, file_signature, *message)) {
    return std::unexpected("the signature does not match the file");
  }

  const std::optional<Bytes> global = base64_decode(lines[3]);
  if (!global || global->size() != kSignatureBytes) {
    return std::unexpected("the trusted comment's signature is malformed");
  }
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 bytes of the first followed by the comment text, which ties
  // the comment to this very signature: a comment taken from another one would not verify.
  Bytes signed_comment(file_signature.begin(), file_signature.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verifies(key, *global, signed_comment)) {
    return std::unexpected("the trusted comment does not match its signature");
  }
  return {};
}

}  // namespace vc::host
