/*
 * Makes, checks and stores the random id of an installation. Loading tries the file first; when it
 * cannot be read or its trimmed text fails the check, sixteen random bytes are formatted as a UUID
 * and written over it. Storage errors are not reported, so the caller gets an id either way.
 */
#include "shell/observe/install_id.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>

#include "core/base/env.h"

namespace vc::observe {

namespace {

constexpr size_t kIdLength = 36;
// Enough for an id with generous white space; a larger file is not one.
constexpr std::streamsize kMostRead = 4096;

std::array<uint8_t, 16> random_bytes() {
  std::array<uint8_t, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may be interrupted by a signal or deliver fewer bytes than asked, so the loop
    // resumes at `filled`. Any other failure leaves the array short, and all sixteen bytes are
    // then drawn afresh.
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled < bytes.size()) {  // a kernel or sandbox without getrandom
    std::random_device device;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(device());
  }
  return bytes;
}

std::optional<std::string> read_id(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(kMostRead) + 1, '\0');
  in.read(text.data(), kMostRead + 1);
  // Hitting the end of a short file sets the eof and fail bits but not bad(), so this catches real
  // read errors. gcount() then cuts off the unread zero bytes, which would spoil the length check.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  const std::string_view trimmed = trim_ascii_space(text);
  if (!is_install_id(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::string random_uuid_v4() {
  std::array<uint8_t, 16> b = random_bytes();
  // The fixed bits replace the high ones and the rest stay random: 0x9C here becomes 0x4C, and
  // 0xFF in b[8] becomes 0xBF.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

bool is_install_id(std::string_view trimmed) {
  if (trimmed.size() != kIdLength) return false;
  for (const char c : trimmed) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

std::string load_install_id(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kInstallIdFile;
  if (std::optional<std::string> id = read_id(file)) return *id;
  std::string id = random_uuid_v4();
  // The error_code overload keeps a failed folder creation from throwing; the stream below does
  // not throw by default either.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << id;
  return id;
}

}  // namespace vc::observe
