// For tests and benchmarks: speech made by the espeak-ng command, as a WAV
// file and as 16 kHz mono samples, and the word error rate of a recognition.
#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/media/audio_decode.h"

namespace vc::testing {

// espeak-ng speaks the text (American English, 150 words a minute) into a
// WAV file in the folder. Failures throw, failing the test or benchmark.
inline std::filesystem::path speak_to_wav(const TempDir& dir, const std::string& name,
                                          const std::string& text) {
  const std::filesystem::path path = dir / name;
  const CommandOutput run =
      run_command("espeak-ng -v en-us -s 150 -w '" + path.string() + "' '" + text + "' 2>&1");
  if (run.status != 0) throw std::runtime_error("espeak-ng failed: " + run.out);
  return path;
}

inline std::vector<float> samples_16k_mono(const std::filesystem::path& path) {
  std::vector<float> samples;
  const auto decoded = decode_audio_stream(
      path, AudioDecodeSpec{std::nullopt, 16000, 1}, [&](std::span<const float> chunk) {
        samples.insert(samples.end(), chunk.begin(), chunk.end());
        return true;
      });
  if (!decoded) throw std::runtime_error("decoding failed: " + path.string());
  return samples;
}

inline std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Word-level edit distance over the reference's length.
inline double word_error_rate(const std::vector<std::string>& reference,
                              const std::vector<std::string>& heard) {
  std::vector<size_t> row(heard.size() + 1);
  for (size_t j = 0; j <= heard.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= reference.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= heard.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return reference.empty()
             ? 0.0
             : static_cast<double>(row[heard.size()]) / static_cast<double>(reference.size());
}

}  // namespace vc::testing
