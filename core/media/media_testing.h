// For tests: small media files made by the ffmpeg command in a test folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/media/media_index.h"

namespace vc::testing {

// Runs `ffmpeg ARGS NAME` in the folder (quiet, overwriting) and returns the
// file's path; the test fails when ffmpeg does. A suite's tests often make the
// same file, and each run of the command costs about half a CPU-second, so a
// process keeps a copy of each file made from arguments that name no file (no
// "/") and copies it when asked again.
inline std::filesystem::path make_media(const TempDir& dir, const std::string& name,
                                        const std::string& args) {
  static std::mutex mutex;
  static const TempDir made;
  static std::map<std::string, std::filesystem::path> made_by_request;
  const std::lock_guard lock(mutex);
  const std::filesystem::path path = dir / name;
  const bool keep = args.find('/') == std::string::npos;
  const std::string request = name + '\n' + args;
  if (const auto found = made_by_request.find(request); keep && found != made_by_request.end()) {
    std::filesystem::copy_file(found->second, path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }
  const CommandOutput run = run_command("ffmpeg -hide_banner -loglevel error -nostdin -y " + args +
                                        " '" + path.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << "ffmpeg " << args << ": " << run.out;
  if (keep && run.status == 0) {
    const std::filesystem::path copy = made / std::to_string(made_by_request.size()) / name;
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(path, copy);
    made_by_request.emplace(request, copy);
  }
  return path;
}

// The native-endian 32-bit floats of a file, as `-f f32le` writes them here.
inline std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// A few frames of the test picture at a size and rate, as H.264.
inline std::string test_video_args(const std::string& size, const std::string& rate,
                                   int frames = 2) {
  return "-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -frames:v " +
         std::to_string(frames) + " -c:v libx264 -preset ultrafast";
}

// A file's whole content.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JSON header of a frame message: a 4-byte little-endian length, then the text.
inline std::string header_of(const std::vector<uint8_t>& buffer) {
  uint32_t length = 0;
  for (size_t b = 0; b < 4; ++b) length |= uint32_t{buffer.at(b)} << (8 * b);
  return std::string(buffer.begin() + 4, buffer.begin() + 4 + length);
}

// The sample number that aevalsrc=n/1048576 wrote as a float.
inline int64_t number_of(float value) {
  return std::llround(static_cast<double>(value) * 1048576.0);
}

inline MediaIndex index_of(const std::filesystem::path& path) {
  std::expected<MediaIndex, MediaIndexError> index = build_media_index(path);
  EXPECT_TRUE(index) << media_index_error_text(index.error());
  return index ? *index : MediaIndex{};
}

}  // namespace vc::testing
