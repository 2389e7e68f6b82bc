// For tests of the timeline document: the lines that matter to a case.
#pragma once

#include <string>
#include <string_view>

namespace vc::testing {

// The lines of the text holding `needle`, without their indent, each ended by
// a line feed.
inline std::string lines_with(std::string_view text, std::string_view needle) {
  std::string found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.find(needle) != std::string_view::npos) {
      found.append(line.substr(line.find_first_not_of(' '))).push_back('\n');
    }
    at = end + 1;
  }
  return found;
}

}  // namespace vc::testing
