// The memory files that carry a page's bytes to its web process. A file is
// kept for the page's next message once the page has read it: on fresh memory
// every page costs a fault, which for a frame of the preview costs more than
// the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "shell/host/channel.h"

namespace vc::host {

// One memory file: the message's bytes come first, and the file may be
// larger from an earlier one.
struct MemoryFile {
  int file = -1;
  size_t size = 0;      // the message's
  size_t capacity = 0;  // the file's
};

class MemoryFiles {
 public:
  MemoryFiles() = default;
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;
  ~MemoryFiles();

  // A file of `page`'s holding `bytes`, a spare one when there is one.
  std::expected<MemoryFile, std::string> fill(PageKey page, std::span<const uint8_t> bytes);
  // The page has read `file`: it is kept for its next message, or closed.
  void give_back(PageKey page, MemoryFile file);
  // The page has gone: its spare files close.
  void forget(PageKey page);

 private:
  std::map<PageKey, std::vector<MemoryFile>> spare_;
};

}  // namespace vc::host
