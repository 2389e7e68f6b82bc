// Why recognition failed, and why a transcription job failed, with their
// texts as the user reads them.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace vc
