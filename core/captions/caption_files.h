// The sidecar caption files of exportCaptions: SubRip and WebVTT text of the
// cues of a range, re-timed so that the range starts at zero. Nothing here
// writes a file.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/captions/caption_cues.h"
#include "core/captions/caption_format.h"
#include "core/captions/caption_words.h"

namespace vc {

[[nodiscard]] std::expected<std::string, RationalError> export_caption_file(
    const SourceTranscript& source, const EditState& state, CaptionFormat format,
    const CaptionRange& range, bool punctuation_cues);

// Numbered entries "1\n00:00:01,000 --> 00:00:02,500\ntext\n\n"; no cues give "".
std::string write_srt_captions(std::span<const CaptionCue> cues);

// "WEBVTT\n\n", then "00:00:01.000 --> 00:00:02.500\ntext\n\n" per cue, with
// "&", "<" and ">" written as character references.
std::string write_webvtt_captions(std::span<const CaptionCue> cues);

}  // namespace vc
