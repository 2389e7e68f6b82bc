/*
 * Hands out anonymous memory files filled with a message's bytes and keeps returned ones in a
 * spare list per page. The caller owns a filled file until it gives it back, and only spare files
 * are closed by the destructor or when a page is forgotten. Nothing here takes a lock.
 */
#include "shell/host/gtk/memory_files.h"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vc::host {
namespace {

// Enough for the messages in flight at once; a larger file goes, so that a
// rare large message keeps no memory.
constexpr size_t kSparePerPage = 2;
constexpr size_t kLargestSpare = size_t{16} << 20;

std::expected<void, std::string> write_all(int file, std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    // Writing at an explicit offset overwrites a reused file from its start, wherever its file
    // position stands, and a short write resumes where it stopped.
    const ssize_t wrote =
        pwrite(file, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      return std::unexpected(
          fmt::format("cannot write {} bytes to a memory file: {}", bytes.size(), strerror(errno)));
    }
    written += static_cast<size_t>(wrote);
  }
  return {};
}

}  // namespace

MemoryFiles::~MemoryFiles() {
  for (auto& [page, files] : spare_) {
    for (const MemoryFile& file : files) close(file.file);
  }
}

std::expected<MemoryFile, std::string> MemoryFiles::fill(PageKey page,
                                                         std::span<const uint8_t> bytes) {
  MemoryFile file;
  if (auto spare = spare_.find(page); spare != spare_.end() && !spare->second.empty()) {
    file = spare->second.back();
    spare->second.pop_back();
  } else {
    file.file = memfd_create("vc-bytes", MFD_CLOEXEC);
    if (file.file < 0) {
      return std::unexpected(
          fmt::format("no memory file for {} bytes: {}", bytes.size(), strerror(errno)));
    }
  }
  if (auto written = write_all(file.file, bytes); !written) {
    // A spare file has already left the list, so nothing else would close it.
    close(file.file);
    return std::unexpected(std::move(written.error()));
  }
  file.size = bytes.size();
  // A reused file is never truncated: 10 bytes put into a 1000-byte file give size 10 and capacity
  // 1000.
  file.capacity = std::max(file.capacity, file.size);
  return file;
}

void MemoryFiles::give_back(PageKey page, MemoryFile file) {
  std::vector<MemoryFile>& spare = spare_[page];
  // Capacity counts, not the last message's size, since that is the memory held; exactly 16 MiB is
  // still kept.
  if (spare.size() >= kSparePerPage || file.capacity > kLargestSpare) {
    close(file.file);
    return;
  }
  spare.push_back(file);
}

void MemoryFiles::forget(PageKey page) {
  const auto found = spare_.find(page);
  if (found == spare_.end()) return;
  for (const MemoryFile& file : found->second) close(file.file);
  spare_.erase(found);
}

}  // namespace vc::host
