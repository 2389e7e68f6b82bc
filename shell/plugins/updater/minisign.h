// Minisign signatures, checked with OpenSSL's Ed25519. A public key is the
// base64 line of a minisign.pub file (or the whole file); a signature is the
// text of a .minisig file:
//   untrusted comment: <anything>
//   <base64: "Ed" or "ED", the key id (8 bytes), the signature (64 bytes)>
//   trusted comment: <text>
//   <base64: the signature of the signature's 64 bytes followed by the text>
// "Ed" signs the file itself, "ED" its BLAKE2b-512 digest.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vc::host {

struct MinisignKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> key{};
};

// Why the text is no minisign public key, or the key.
[[nodiscard]] std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// Nothing when `signature` by `key` holds for the file and for its trusted
// comment; else why not ("the signature is by another key (id ...)").
[[nodiscard]] std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                               std::string_view signature,
                                                               const std::filesystem::path& file);

}  // namespace vc::host
