/*
 * Stores launcher pictures as files and reads them back. A write builds the whole file in memory,
 * puts it in a temporary file, renames that to the key's name and then evicts. A read parses the
 * whole file and renews its modified time, which is the only record of use that eviction has. The
 * writer and the parser must agree on the header layout, so a change to one needs the same change
 * to the other and a new version number.
 */
#include "core/media/launcher_frame_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/base/file_write.h"
#include "core/base/unique_fd.h"
#include "core/media/launcher_cache_files.h"

namespace vc {

namespace {

constexpr char kMagic[4] = {'V', 'K', 'L', 'F'};
constexpr uint16_t kVersion = 1;

// Lowest byte first, so the bytes 05 04 give 0x0405. The caller makes sure that `at + size` lies
// within the bytes and that `size` is at most 8.
uint64_t read_le(std::span<const uint8_t> bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t b = 0; b < size; ++b) value |= uint64_t{bytes[at + b]} << (8 * b);
  return value;
}

// The inverse of read_le: the value 1 in two bytes becomes 01 00.
void put_le(std::vector<uint8_t>& out, uint64_t value, size_t size) {
  for (size_t b = 0; b < size; ++b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

bool size_is_valid(uint64_t width, uint64_t height) {
  return width >= 1 && width <= kLauncherFrameMaxWidth && height >= 1 &&
         height <= kLauncherFrameMaxHeight;
}

// The frame a file holds, or none when it is not a valid cache file.
std::optional<LauncherFrame> parse_cache_file(std::span<const uint8_t> bytes) {
  // The length comes first, since the magic and every header field are read without further bounds
  // checks.
  if (bytes.size() < kLauncherFrameHeaderBytes ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || read_le(bytes, 4, 2) != kVersion) {
    return std::nullopt;
  }
  const uint64_t width = read_le(bytes, 8, 4);
  const uint64_t height = read_le(bytes, 12, 4);
  // The bounds are checked before the product is formed, so it is at most 258 × 146 × 4 = 150,672
  // and cannot overflow. The length must match exactly, so both a truncated file and one with
  // extra bytes are refused.
  if (!size_is_valid(width, height) ||
      bytes.size() - kLauncherFrameHeaderBytes != width * height * 4) {
    return std::nullopt;
  }
  // The pixels are copied out, so the frame does not depend on the file buffer.
  const std::span<const uint8_t> pixels = bytes.subspan(kLauncherFrameHeaderBytes);
  return LauncherFrame{std::make_shared<const std::vector<uint8_t>>(pixels.begin(), pixels.end()),
                       read_le(bytes, 16, 8), static_cast<uint32_t>(width),
                       static_cast<uint32_t>(height)};
}

std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Reading counts as use: eviction goes by modified time.
void touch(const std::filesystem::path& path) {
  // Without O_CREAT, a file evicted since it was read is not brought back empty. A null times
  // argument to futimens means now, and a failure only leaves the old time.
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (file) ::futimens(file.get(), nullptr);
}

std::vector<uint8_t> cache_file_bytes(const LauncherFrame& frame) {
  std::vector<uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
  bytes.reserve(kLauncherFrameHeaderBytes + frame.pixels->size());
  put_le(bytes, kVersion, 2);
  // Two zero bytes keep the width at offset 8, where the parser reads it; the parser does not look
  // at them.
  put_le(bytes, 0, 2);
  put_le(bytes, frame.width, 4);
  put_le(bytes, frame.height, 4);
  put_le(bytes, frame.time_micros, 8);
  bytes.insert(bytes.end(), frame.pixels->begin(), frame.pixels->end());
  return bytes;
}

// Each writer its own file, so that processes and overlapping requests
// writing one key never share a temporary file.
std::filesystem::path temporary_path(const std::filesystem::path& directory) {
  // The process id separates processes and the atomic counter separates threads of one process.
  // The name does not end in ".rgba", so eviction passes over the file.
  static std::atomic<uint64_t> counter{0};
  return directory / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

std::expected<void, IoError> write_and_rename(const std::filesystem::path& temporary,
                                              const std::filesystem::path& final_path,
                                              std::span<const uint8_t> bytes) {
  // O_EXCL makes an existing file of this name an error instead of sharing it.
  const UniqueFd file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return std::unexpected(io_error_from_errno("create", temporary, errno));
  if (auto written = write_all(file.get(), std::as_bytes(bytes), temporary); !written)
    return written;
  // Both paths are in the same folder, so the rename replaces the old file in one step and a
  // reader sees either the old picture or the whole new one.
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    return std::unexpected(io_error_from_errno("rename", temporary, errno));
  }
  return {};
}

}  // namespace

bool launcher_frame_is_valid(const LauncherFrame& frame) {
  // The order matters: the size bounds and the null check come before the pixels are dereferenced.
  // cache_file_bytes does not repeat the null check, so a frame must pass here before it is
  // written.
  return size_is_valid(frame.width, frame.height) && frame.pixels &&
         frame.pixels->size() == uint64_t{frame.width} * frame.height * 4;
}

std::string launcher_frame_file_name(const LauncherFrameKey& key) {
  return key.content_hash + "-" + std::to_string(key.start_micros) + ".rgba";
}

std::optional<LauncherFrame> read_launcher_frame_cache_file(const LauncherFrameCache& cache,
                                                            const LauncherFrameKey& key) {
  const std::filesystem::path path = cache.directory / launcher_frame_file_name(key);
  const std::optional<std::vector<uint8_t>> bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  std::optional<LauncherFrame> frame = parse_cache_file(*bytes);
  // Deleting a file that does not parse lets the next request write a fresh one; a failed delete
  // is ignored and the result is still a miss.
  if (!frame) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return std::nullopt;
  }
  touch(path);
  return frame;
}

std::expected<void, IoError> write_launcher_frame_cache_file(const LauncherFrameCache& cache,
                                                             const LauncherFrameKey& key,
                                                             const LauncherFrame& frame) {
  std::error_code error;
  std::filesystem::create_directories(cache.directory, error);
  // The error code is tested, not the return value, which is also false when the folder already
  // exists.
  if (error) {
    return std::unexpected(io_error_from_errno("create", cache.directory, error.value()));
  }
  const std::filesystem::path temporary = temporary_path(cache.directory);
  auto written = write_and_rename(temporary, cache.directory / launcher_frame_file_name(key),
                                  cache_file_bytes(frame));
  if (!written) {
    // `error` is only a place for the removal's result; the caller gets the error of the write.
    std::filesystem::remove(temporary, error);
    return written;
  }
  // The new file is already in place and counts towards the total, so a budget smaller than that
  // file removes it as well.
  evict_launcher_frame_cache(cache);
  return {};
}

void evict_launcher_frame_cache(const LauncherFrameCache& cache) {
  std::vector<LauncherCacheFile> files = list_launcher_cache_files(cache.directory);
  // The path breaks ties, so files with equal times go in a fixed order whatever the listing order
  // was.
  std::ranges::sort(files, [](const LauncherCacheFile& a, const LauncherCacheFile& b) {
    return std::tie(a.last_write, a.path) < std::tie(b.last_write, b.path);
  });
  uint64_t total = 0;
  for (const LauncherCacheFile& file : files) total += file.size;
  for (const LauncherCacheFile& file : files) {
    if (total <= cache.budget_bytes) break;
    std::error_code error;
    // Only a file that this call deleted lowers the total; one that is gone already or cannot be
    // removed still counts.
    if (std::filesystem::remove(file.path, error)) total -= file.size;
  }
}

}  // namespace vc
