// Paths compared as the platform compares them, component by component and
// without asking the file system: "/" separates components, repeated and
// trailing separators and "." components inside a path do not count, and
// letter case does. "a//b/./c/" equals "a/b/c"; a leading "./" is kept, so
// "./a" and "a" differ.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vc {

// The components in order; the root of an absolute path is the first, "/".
std::vector<std::string_view> path_components(std::string_view path);

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A hash taken over the components, so that same_path paths hash alike.
size_t path_hash(const std::filesystem::path& path);

struct SamePath {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return same_path(a, b);
  }
};
struct PathHash {
  size_t operator()(const std::filesystem::path& path) const { return path_hash(path); }
};

}  // namespace vc
