/*
 * Maps the reason an export stopped to its display text and wire code. The position of the active
 * alternative in ExportError::cause picks a row of a constant table, and the cause's own text, if
 * it has one, fills the gap in that row. Adding a reason therefore means a new alternative, a row
 * at the same position and, when it carries text, a case in cause_text.
 */
#include "core/export/export_error.h"

#include <fmt/format.h>

#include "core/base/overloaded.h"
#include "core/media/encoder_choice.h"

namespace vc {

namespace {

struct ExportErrorRow {
  std::string_view text;  // "{}" holds the cause's own text
  std::string_view code;
};

// One row per alternative of ExportError::cause, in its order.
constexpr ExportErrorRow kExportErrors[] = {
    {"no OS/hardware H.264 encoder could be opened on this host \u2014 neither a probe-selected "
     "hardware encoder nor the OS encoder ({}) is in the linked FFmpeg build and able to start an "
     "encode session (ADR-010 forbids a bundled software fallback)",
     "stream_unavailable"},
    {"the requested output span has no frames", "export_failed"},
    {"render cancelled before completion", "export_failed"},
    {"video render error: {}", "export_failed"},
    {"audio render error: {}", "export_failed"},
    {"span arithmetic error: {}", "export_failed"},
    {"ffmpeg error: {}", "export_failed"},
    {"caption burn-in error: {}", "export_failed"},
    {"loudness normalization error: {}", "export_failed"},
    {"audio cleanup error: {}", "export_failed"},
    {"the source is HDR (BT.2020/PQ/HLG); platform-conformant export is SDR BT.709 only and "
     "tone-mapping is not supported yet \u2014 export without the platform encode spec, or "
     "provide an SDR version of the source",
     "export_failed"},
};
// Catches a missing or surplus row at compile time, but not two rows in the wrong order.
static_assert(std::size(kExportErrors) == std::variant_size_v<decltype(ExportError::cause)>);

const ExportErrorRow& row_of(const ExportError& error) {
  return kExportErrors[error.cause.index()];
}

std::string cause_text(const ExportError& error) {
  // The generic last case serves the alternatives without text of their own: EmptySpan, Cancelled
  // and HdrSource. It would also accept a new alternative that does carry text and silently drop
  // it, so such a type needs its own case above.
  return std::visit(Overloaded{
                        [](const NoEncoder&) { return std::string(kSoftwareH264Encoder); },
                        [](const MediaError& e) { return display_media_error(e); },
                        [](const RenderStreamError& e) { return render_stream_error_text(e); },
                        [](const RationalError& e) { return rational_error_text(e); },
                        [](const FfmpegError& e) { return e.text; },
                        [](const CaptionBurnIn& e) { return e.text; },
                        [](const LoudnessFailed& e) { return e.text; },
                        [](const AudioCleanup& e) { return e.text; },
                        [](const auto&) { return std::string(); },
                    },
                    error.cause);
}

}  // namespace

std::string export_error_text(const ExportError& error) {
  // The format is chosen at run time, so the compiler does not check it, and a literal brace in a
  // row would have to be doubled. Rows without a gap ignore the argument, and braces inside the
  // cause's text are not interpreted.
  return fmt::format(fmt::runtime(row_of(error).text), cause_text(error));
}

std::string_view export_error_code(const ExportError& error) {
  // The view refers to a string literal in the table, so it outlives the error it was asked about.
  return row_of(error).code;
}

}  // namespace vc
