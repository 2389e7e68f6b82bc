/*
 * Splits paths into components as plain text and bases both equality and the hash on that split,
 * which is what keeps the two in agreement.
 */
#include "core/base/path_compare.h"

#include <algorithm>
#include <functional>

namespace vc {

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  if (path.starts_with('/')) components.emplace_back("/");
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    // "." counts only as the first component of a relative path.
    const bool leading = components.empty();
    // "a//b/./c/" gives a, b, c. In "/./a" the root is already the first component, so the "." is
    // dropped there too.
    if (!part.empty() && (part != "." || leading)) components.push_back(part);
    at = end + 1;
  }
  return components;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Identical text settles it without splitting either path.
  return a.native() == b.native() || path_components(a.native()) == path_components(b.native());
}

size_t path_hash(const std::filesystem::path& path) {
  size_t hash = 0;
  for (const std::string_view component : path_components(path.native())) {
    hash = hash * 1000003 ^ std::hash<std::string_view>{}(component);
  }
  return hash;
}

}  // namespace vc
