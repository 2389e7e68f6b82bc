// The in-memory ASS scripts that libass draws: the caption burn-in script (one
// "Burn" style, one event per caption or per lit word) and the text-overlay
// script (one style and one centred, absolutely placed event per text clip).
// UTF-8 with line feed line ends; never written to disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/captions/ass_layout.h"
#include "core/captions/caption_timing.h"
#include "core/edit/ids.h"
#include "core/edit/record_json.h"
#include "core/edit/timeline.h"
#include "core/json/record.h"

namespace vc {

// One connected text clip prepared for drawing.
struct TextOverlayEvent {
  ConnectedClipId id = 0;  // names the clip's style, "C<id>"
  std::string text;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  uint32_t lane = 0;  // the event's layer
  ConnectedFrame frame{};
  TextStyle style{};
  bool operator==(const TextOverlayEvent&) const = default;
};

// Its JSON form: {"id", "text", "start_ms", "end_ms", "lane", "frame", "style"}.
template <class = void>
constexpr auto json_record(RecordTag<TextOverlayEvent>) {
  return record<TextOverlayEvent>(
      "TextOverlayEvent", field("id", &TextOverlayEvent::id),
      field("text", &TextOverlayEvent::text), field("start_ms", &TextOverlayEvent::start_ms),
      field("end_ms", &TextOverlayEvent::end_ms), field("lane", &TextOverlayEvent::lane),
      field("frame", &TextOverlayEvent::frame), field("style", &TextOverlayEvent::style));
}

// "&H" + (255 - a), b, g, r as upper-case hexadecimal pairs.
std::string ass_colour(Rgba colour);

// "H:MM:SS.CC": milliseconds rounded half up to centiseconds, a negative time
// as 0.
std::string ass_time(int64_t ms);

std::string write_burn_in_ass_script(const CaptionLayout& layout,
                                     std::span<const TimedCaption> captions);

std::string write_text_overlay_ass_script(uint32_t width, uint32_t height,
                                          std::span<const TextOverlayEvent> events);

// A text clip's text for an event: line feeds become the hard break "\N",
// carriage returns go, and backslashes and braces are made harmless as in
// captions.
std::string overlay_ass_text(std::string_view text);

// A caption text in the style's case, made safe for an event.
std::string caption_ass_text(std::string_view text, CaptionCase text_case);

// The event texts of a caption line's words, in word order.
std::vector<std::string> caption_word_ass_texts(std::span<const TimedWord> words,
                                                CaptionCase text_case);

}  // namespace vc
