/*
 * Builds the user's text for a recognition error or a failed job by filling the error's detail
 * into a fixed sentence; a job's text puts the failed stage in front of its cause's own text.
 */
#include "core/transcribe/transcribe_error.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "core/base/overloaded.h"

namespace vc {
namespace {

// Expanded from the same list as the enum, so a kind's value is its index here.
constexpr std::array kTranscribeErrorTexts = {
#define VC_TRANSCRIBE_ERROR_TEXT(name, text) std::string_view(text),
    VC_TRANSCRIBE_ERRORS(VC_TRANSCRIBE_ERROR_TEXT)
#undef VC_TRANSCRIBE_ERROR_TEXT
};

}  // namespace

std::string transcribe_error_text(const TranscribeError& error) {
  // The format string is picked at run time, so fmt::runtime is needed to bypass the compile-time
  // check.
  return fmt::format(fmt::runtime(kTranscribeErrorTexts[static_cast<size_t>(error.kind)]),
                     error.detail);
}

std::string transcription_job_error_text(const TranscriptionJobError& error) {
  return std::visit(Overloaded{
                        [](const AudioStreamError& audio) {
                          return "audio decode failed: " + audio_stream_error_text(audio);
                        },
                        [](const IoError& file) { return "PCM feed file failed: " + file.message; },
                        [](const TranscribeError& recognition) {
                          return "transcription failed: " + transcribe_error_text(recognition);
                        },
                    },
                    error.cause);
}

}  // namespace vc
