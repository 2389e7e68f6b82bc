/*
 * Compares the full text and the wire code of every reason an export can stop for. The table in
 * the code under test is matched to the reasons by position and the compiler checks just its
 * length, so these rows are what reveals two swapped entries.
 */
#include "core/export/export_error.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(ExportErrorText, EachReasonHasItsTextAndWireCode) {
  struct Row {
    ExportError error;
    std::string text;
    std::string_view code;
  };
  // The outer braces build the ExportError and the inner value selects the alternative. The media,
  // render stream and rational errors each appear with one sample cause, enough to show that its
  // text lands after the right prefix.
  const Row rows[] = {
      {{NoEncoder{}},
       "no OS/hardware H.264 encoder could be opened on this host \u2014 neither a probe-selected "
       "hardware encoder nor the OS encoder (libx264) is in the linked FFmpeg build and able to "
       "start an encode session (ADR-010 forbids a bundled software fallback)",
       "stream_unavailable"},
      {{EmptySpan{}}, "the requested output span has no frames", "export_failed"},
      {{Cancelled{}}, "render cancelled before completion", "export_failed"},
      {{MediaError{NoVideoStream{}}},
       "video render error: no video stream in container",
       "export_failed"},
      {{RenderStreamError{NoPlaySegments{}}},
       "audio render error: render plan has no play segments",
       "export_failed"},
      {{RationalError{RationalErrorKind::Overflow}},
       "span arithmetic error: rational arithmetic overflowed i64 range",
       "export_failed"},
      {{ffmpeg_error(AVERROR(EACCES))}, "ffmpeg error: Permission denied", "export_failed"},
      {{CaptionBurnIn{"no font"}}, "caption burn-in error: no font", "export_failed"},
      {{LoudnessFailed{"ebur128 produced no lavfi.r128.I metadata"}},
       "loudness normalization error: ebur128 produced no lavfi.r128.I metadata",
       "export_failed"},
      {{AudioCleanup{"denoiser failed"}}, "audio cleanup error: denoiser failed", "export_failed"},
      {{HdrSource{}},
       "the source is HDR (BT.2020/PQ/HLG); platform-conformant export is SDR BT.709 only and "
       "tone-mapping is not supported yet \u2014 export without the platform encode spec, or "
       "provide an SDR version of the source",
       "export_failed"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(export_error_text(row.error), row.text);
    // The text is printed on a mismatch because many rows share the code "export_failed", which
    // would not tell them apart.
    EXPECT_EQ(export_error_code(row.error), row.code) << row.text;
  }
}

}  // namespace
}  // namespace vc
