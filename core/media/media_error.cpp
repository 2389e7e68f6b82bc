/*
 * Turns a media error into its one-line text by visiting the cause; causes that carry a text, a
 * rational error or a frame count add it to the message.
 */
#include "core/media/media_error.h"

#include <fmt/format.h>

#include "core/base/overloaded.h"

namespace vc {

std::string display_media_error(const MediaError& error) {
  // std::visit needs the same return type from every handler, hence the explicit std::string where
  // a literal is returned. A cause added to the variant does not compile until it has a handler
  // here.
  return std::visit(
      Overloaded{
          [](const NoPlaySegments&) -> std::string { return "render plan has no play segments"; },
          [](const NoVideoStream&) -> std::string { return "no video stream in container"; },
          [](const IndexFailure& e) { return "index error: " + e.text; },
          [](const FfmpegError& e) { return "ffmpeg error: " + e.text; },
          [](const RationalError& e) {
            return "output timestamp not representable: " + rational_error_text(e);
          },
          [](const SinkAborted&) -> std::string { return "frame sink aborted decoding"; },
          [](const ScrubSuperseded&) -> std::string {
            return "a newer scrub superseded this decode";
          },
          [](const ScrubBudgetExhausted& e) {
            return fmt::format("scrub decode budget exhausted after {} frames", e.frames);
          },
      },
      error.cause);
}

}  // namespace vc
