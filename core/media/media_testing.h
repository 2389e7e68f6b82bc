// For tests: small media files made by the ffmpeg command in a test folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"

namespace vc::testing {

// Runs `ffmpeg ARGS NAME` in the folder (quiet, overwriting) and returns the
// file's path; the test fails when ffmpeg does.
inline std::filesystem::path make_media(const TempDir& dir, const std::string& name,
                                        const std::string& args) {
  const std::filesystem::path path = dir / name;
  const CommandOutput run = run_command("ffmpeg -hide_banner -loglevel error -nostdin -y " + args +
                                        " '" + path.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << "ffmpeg " << args << ": " << run.out;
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

}  // namespace vc::testing
