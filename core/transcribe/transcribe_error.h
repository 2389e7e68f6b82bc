// Why recognition failed, and why a transcription job failed, with their
// texts as the user reads them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/base/io_error.h"
#include "core/media/audio_errors.h"

namespace vc {

// name, text; {} is the detail.
#define VC_TRANSCRIBE_ERRORS(X)                           \
  X(LoadFailed, "failed to load transcription model: {}") \
  X(Failed, "transcription failed: {}")                   \
  X(InvalidWordSpan, "transcriber produced an invalid word span: {}")

enum class TranscribeErrorKind : uint8_t {
#define VC_TRANSCRIBE_ERROR_ENUMERATOR(name, text) name,
  VC_TRANSCRIBE_ERRORS(VC_TRANSCRIBE_ERROR_ENUMERATOR)
#undef VC_TRANSCRIBE_ERROR_ENUMERATOR
};

struct TranscribeError {
  TranscribeErrorKind kind = TranscribeErrorKind::Failed;
  std::string detail;
  bool operator==(const TranscribeError&) const = default;
};

std::string transcribe_error_text(const TranscribeError& error);

inline TranscribeError load_failed(std::string detail) {
  return {TranscribeErrorKind::LoadFailed, std::move(detail)};
}

inline TranscribeError recognition_failed(std::string detail) {
  return {TranscribeErrorKind::Failed, std::move(detail)};
}

// A transcription job's failure: the audio could not be decoded ("audio
// decode failed: …"), its temporary file failed ("PCM feed file failed: …"),
// or recognition failed ("transcription failed: " and the TranscribeError's
// text).
struct TranscriptionJobError {
  std::variant<AudioStreamError, IoError, TranscribeError> cause;
  bool operator==(const TranscriptionJobError&) const = default;
};

std::string transcription_job_error_text(const TranscriptionJobError& error);

}  // namespace vc
