// The audio a transcription works on: the source decoded to 16 kHz mono
// floats into an unnamed temporary file and read back through a read-only
// memory map, so that an hour of speech never sits in process memory.
// (The other PcmBuffer, of decoded playback audio, is an in-memory block.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <variant>

#include "core/base/io_error.h"
#include "core/base/unique_fd.h"
#include "core/media/audio_errors.h"
#include "core/media/audio_streams.h"
#include "core/media/scan_sink.h"

namespace vc {

class PcmFeed {
 public:
  PcmFeed(PcmFeed&& other) noexcept;
  PcmFeed& operator=(PcmFeed&& other) noexcept;
  PcmFeed(const PcmFeed&) = delete;
  PcmFeed& operator=(const PcmFeed&) = delete;
  ~PcmFeed();

  // None when the map is not 4-byte aligned or its length not a multiple of 4.
  std::span<const float> samples() const;
  // The decode's rate, 1 when it reported none.
  uint32_t sample_rate() const { return sample_rate_ == 0 ? 1 : sample_rate_; }

 private:
  friend std::expected<PcmFeed, std::variant<AudioStreamError, IoError>>
  load_audio_for_transcription(const std::filesystem::path&, const AudioDecodeSpec&, ScanSink&);
  PcmFeed(UniqueFd file, const void* map, size_t length, uint32_t sample_rate)
      : file_(std::move(file)), map_(map), length_(length), sample_rate_(sample_rate) {}

  UniqueFd file_;
  const void* map_ = nullptr;  // none for an empty file
  size_t length_ = 0;
  uint32_t sample_rate_ = 0;
};

// Decodes the source's stream into a fresh temporary file (deleted when the
// feed is dropped). The sink's read ticket is released as soon as the decode
// succeeds; its progress and cancel flag reach the decode.
[[nodiscard]] std::expected<PcmFeed, std::variant<AudioStreamError, IoError>>
load_audio_for_transcription(const std::filesystem::path& media_path, const AudioDecodeSpec& spec,
                             ScanSink& sink);

}  // namespace vc
