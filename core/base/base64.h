// Base64 text of bytes (RFC 4648: the standard alphabet, padded with "="), as
// replies carry pixels and sound.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vc {

std::string base64_encode(std::span<const uint8_t> bytes);

}  // namespace vc
