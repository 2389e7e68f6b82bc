/*
 * Builds complete ASS scripts as text, one kind for burned-in captions and one for free text
 * overlays. Both begin with the same head, whose resolution is the frame size, so that sizes,
 * margins and positions are pixels. Captions share a single style and become one event each, or
 * one event per lit word; overlays get a style and a positioned event apiece. User text has its
 * case set and its ASS control characters neutralised first, is cut to length next, and receives
 * font fallback last, so that the tags this code adds are neither escaped nor cut.
 */
#include "core/captions/ass_script.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

#include "core/captions/caption_text.h"
#include "core/captions/caption_words.h"
#include "core/captions/font_fallback.h"
#include "core/captions/safe_area.h"
#include "core/edit/text_keys.h"

namespace vc {
namespace {

// The Style lines below give their values by position, so a change to this list has to be made in
// both of them as well.
constexpr std::string_view kStylesFormat =
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n";
// Text stands last because ASS reads the rest of the line as that field, commas included. Name and
// Effect are left empty in the events below, and their zero margins mean that the style's margins
// apply.
constexpr std::string_view kEventsFormat =
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

constexpr std::string_view kEllipsis = "\u2026";
// In the units of caption_text_width. The truncation also charges this much for the space between
// two words.
constexpr uint64_t kEllipsisWidth = 20;

// The script head up to and including the styles' Format line.
void write_script_info(std::string& out, uint32_t width, uint32_t height, int wrap_style) {
  // Wrap style 0 lets libass break long lines evenly, while 2 breaks at explicit \N marks alone.
  // The layout resolution repeats the play resolution, and the matrix None asks for the colours to
  // be used unconverted.
  fmt::format_to(std::back_inserter(out),
                 "[Script Info]\nScriptType: v4.00+\nPlayResX: {0}\nPlayResY: {1}\n"
                 "LayoutResX: {0}\nLayoutResY: {1}\nWrapStyle: {2}\nScaledBorderAndShadow: yes\n"
                 "YCbCr Matrix: None\n\n[V4+ Styles]\n",
                 width, height, wrap_style);
  out += kStylesFormat;
}

// The burn-in font family of a preset: the one the fallback matches weights to.
std::string_view burn_family(CaptionPreset preset) {
  // Nothing but the font name is taken from the look, so the fill passed here has no effect on the
  // result's use.
  return caption_preset_look(preset, BoxFill::Black).font_name;
}

// Two lines of n characters at 20 units, n by the average glyph width of the
// case (0.55 or 0.7 of the font size), at least 4.
uint64_t two_line_budget(const CaptionLayout& layout) {
  // Signed 64-bit, so that margins wider than the frame give a negative difference, which becomes
  // 0 available pixels instead of a huge unsigned number.
  const int64_t margins = int64_t{layout.margin_l} + layout.margin_r;
  const uint64_t available =
      static_cast<uint64_t>(std::max<int64_t>(int64_t{layout.width} - margins, 0));
  const uint64_t font = std::max<uint64_t>(1, layout.font_size);
  // Width divided by 0.55 or 0.7 of the font size, in whole numbers. A 1080 wide frame with
  // margins of 160 leaves 760 pixels; at font size 72 that is 15200 / 792 = 19 characters and a
  // budget of 760 units, or 7600 / 504 = 15 and 600 in upper case.
  uint64_t n = layout.text_case == CaptionCase::Upper ? (10 * available) / (7 * font)
                                                      : (20 * available) / (11 * font);
  // Keeps the budget at 160 units or more, so very narrow frames still have room for some text
  // before the ellipsis.
  if (n < 5) n = 4;
  return 40 * n;
}

// The text cut to whole words (or, when the first word alone is too wide, to
// its first characters) within budget - 20, then an ellipsis.
std::string truncate_caption(std::string_view text, uint64_t budget) {
  // Text that fits is returned unchanged, with its white space as it was; the cut version joins
  // words with single spaces.
  if (caption_text_width(text) <= budget) return std::string(text);
  const uint64_t room = budget > kEllipsisWidth ? budget - kEllipsisWidth : 0;
  const std::vector<std::string_view> words = split_white_space(text);
  std::string kept;
  uint64_t width = 0;
  size_t taken = 0;
  for (const std::string_view word : words) {
    const uint64_t word_width = caption_text_width(word);
    // The middle term charges for the spaces, one before each word after the first. With a budget
    // of 760 the room is 740: words of 100 units each reach 700 after six, and a seventh would
    // make 820, so six are kept.
    if (width + kEllipsisWidth * taken + word_width > room) break;
    if (taken > 0) kept += ' ';
    kept += word;
    width += word_width;
    ++taken;
  }
  if (taken == 0 && !words.empty()) {
    const std::string_view word = words.front();
    for (size_t i = 0; i < word.size();) {
      const size_t start = i;
      // Moves i past one whole code point, so the cut cannot fall inside a multi-byte character.
      // If not even the first one fits, the result is the ellipsis alone.
      next_code_point(word, i);
      const uint64_t char_width = caption_text_width(word.substr(start, i - start));
      if (width + char_width > room) break;
      width += char_width;
      kept += word.substr(start, i - start);
    }
  }
  kept += kEllipsis;
  return kept;
}

// The text is inserted as it stands, so it must already be free of unwanted ASS syntax; fallback
// and highlight tags are meant to pass through.
void write_dialogue(std::string& out, int64_t start_ms, int64_t end_ms, std::string_view text) {
  fmt::format_to(std::back_inserter(out), "Dialogue: 0,{},{},Burn,,0,0,0,,{}\n", ass_time(start_ms),
                 ass_time(end_ms), text);
}

void write_plain_caption(std::string& out, const CaptionLayout& layout,
                         const TimedCaption& caption) {
  // The case is applied before measuring, as upper case can change the width. The fallback follows
  // the cut, so its tags take up none of the budget.
  const std::string text =
      truncate_caption(caption_ass_text(caption.text, layout.text_case), two_line_budget(layout));
  write_dialogue(out, caption.start_ms, caption.end_ms,
                 apply_caption_font_fallback(text, burn_family(layout.preset)));
}

// Only the current phrase is on screen, one word lit at a time.
void write_word_by_word_caption(std::string& out, const CaptionLayout& layout,
                                const TimedCaption& caption) {
  const std::string_view colour = highlight_colour(layout.highlight);
  const auto& phrases = caption.phrases;
  for (size_t p = 0; p < phrases.size(); ++p) {
    const std::vector<TimedWord>& phrase = phrases[p];
    // A phrase stays up until the next one's first word starts; the last phrase, or one followed
    // by an empty phrase, stays until the caption ends.
    const bool next_has_words = p + 1 < phrases.size() && !phrases[p + 1].empty();
    const int64_t phrase_end = next_has_words ? phrases[p + 1].front().start_ms : caption.end_ms;
    const std::vector<std::string> texts = caption_word_ass_texts(phrase, layout.text_case);
    for (size_t i = 0; i < phrase.size(); ++i) {
      const int64_t start = i == 0 ? std::min(phrase[i].start_ms, phrase_end) : phrase[i].start_ms;
      // A word is lit until the next one starts, so pauses leave no gap and its own end time is
      // not used. With "one" at 0..500 and "two" at 500..900 in a caption ending at 2000, "one" is
      // lit for 0..500 and "two" for 500..2000.
      const int64_t end = i + 1 < phrase.size() ? phrase[i + 1].start_ms : phrase_end;
      // Words that share a start time, or run backwards, would give an event of no length; it is
      // dropped and the following word's event shows the phrase.
      if (end <= start) continue;
      std::string text;
      for (size_t k = 0; k < texts.size(); ++k) {
        if (k > 0) text += ' ';
        // The whole phrase is written again for each word, with the colour set before the lit one
        // and \r restoring the style after it, so the words around it keep the normal colour.
        if (k == i) {
          fmt::format_to(std::back_inserter(text), "{{\\1c{}}}{}{{\\r}}", colour, texts[k]);
        } else {
          text += texts[k];
        }
      }
      write_dialogue(out, start, end, apply_caption_font_fallback(text, "Montserrat"));
    }
  }
}

// The second field is the Bold value as ASS writes it, -1 for on and 0 for off. The SemiBold and
// Medium weights are families of their own and so need no bold.
struct TextFontLook {
  std::string_view font_name;
  std::string_view bold;
};
constexpr std::array<TextFontLook, 3> kTextFonts = {{
    {"Montserrat", "-1"},
    {"Montserrat SemiBold", "0"},
    {"Montserrat Medium", "0"},
}};  // by TextFont

void write_overlay_style(std::string& out, const TextOverlayEvent& event, uint32_t font_size) {
  // The enum's value is the index, so the table has to keep the order of TextFont and hold an
  // entry for each of its values.
  const TextFontLook font = kTextFonts[static_cast<size_t>(event.style.font)];
  // A background overrides the chosen look with the box one, and its colour then goes into the
  // style's outline colour field below.
  const CaptionPreset look = event.style.background ? CaptionPreset::Box : event.style.look;
  const CaptionPresetLook preset = caption_preset_look(look, BoxFill::Black);
  const CaptionStrokes strokes = caption_strokes(look, font_size);
  const std::string text_colour = ass_colour(event.style.text_color);
  const std::string outline_colour = event.style.background ? ass_colour(*event.style.background)
                                                            : std::string(preset.outline_colour);
  // The style is named after the event's id, and its Dialogue line finds it by that name, so ids
  // have to differ within a script. Alignment 5 centres the text; the margins are zero because the
  // event sets its own position. Encoding -1 has libass detect the text's base direction, which
  // matters for Arabic.
  fmt::format_to(std::back_inserter(out),
                 "Style: C{},{},{},{},{},{},{},{},0,0,0,100,100,0,0,{},{},{},5,0,0,0,-1\n",
                 event.id, font.font_name, font_size, text_colour, text_colour, outline_colour,
                 preset.back_colour, font.bold, preset.border_style, strokes.outline,
                 strokes.shadow);
}

}  // namespace

std::string ass_colour(Rgba colour) {
  // ASS stores the channels as alpha, blue, green, red, with alpha inverted so that 00 is opaque.
  // An opaque colour of red 255, green 220 and blue 0 becomes &H0000DCFF.
  return fmt::format("&H{:02X}{:02X}{:02X}{:02X}", 255 - colour.a, colour.b, colour.g, colour.r);
}

std::string ass_time(int64_t ms) {
  // ASS times have hundredths of a second, so adding 5 rounds to the nearest one, and doing it
  // before the split lets the carry run through: 1995 ms becomes 0:00:02.00 and 1994 ms
  // 0:00:01.99. Negative times count as 0. For a longer one, 3,723,456 ms gives 1:02:03.46.
  const uint64_t t = static_cast<uint64_t>(std::max<int64_t>(ms, 0)) + 5;
  const uint64_t c = t / 10;
  return fmt::format("{}:{:02}:{:02}.{:02}", t / 3'600'000, (c % 360'000) / 6000, (c % 6000) / 100,
                     c % 100);
}

std::string caption_ass_text(std::string_view text, CaptionCase text_case) {
  // Sanitizing comes after the case change, so it sees the exact characters that go into the
  // script.
  return sanitize_ass_text(text_case == CaptionCase::Upper ? uppercase_text(text)
                                                           : std::string(text));
}

std::vector<std::string> caption_word_ass_texts(std::span<const TimedWord> words,
                                                CaptionCase text_case) {
  std::vector<std::string> texts;
  texts.reserve(words.size());
  // One result for each word, even an empty one, so that the indexes still match the word timings.
  for (const TimedWord& word : words) texts.push_back(caption_ass_text(word.text, text_case));
  return texts;
}

std::string overlay_ass_text(std::string_view text) {
  std::string out;
  // The input size is enough unless there are line breaks, the one replacement that is longer than
  // what it replaces.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // A raw line break would end the Dialogue line, so it becomes ASS's hard break. Carriage
      // returns are dropped, which turns a CR LF pair into a single break.
      case '\n':
        out += "\\N";
        break;
      case '\r':
        break;
      // Backslashes and braces would start tags or escapes, so they turn into plain look-alikes:
      // {b}\c comes out as (b)/c. The bytes of multi-byte UTF-8 characters match none of these
      // cases and pass unchanged.
      case '\\':
        out += '/';
        break;
      case '{':
        out += '(';
        break;
      case '}':
        out += ')';
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string write_burn_in_ass_script(const CaptionLayout& layout,
                                     std::span<const TimedCaption> captions) {
  std::string out;
  write_script_info(out, layout.width, layout.height, 0);
  // The look supplies the font name, colours, bold flag and border style, while the pixel sizes,
  // margins and alignment come from the layout.
  const CaptionPresetLook look = caption_preset_look(layout.preset, layout.box_fill);
  fmt::format_to(std::back_inserter(out),
                 "Style: Burn,{},{},{},{},{},{},{},0,0,0,100,100,0,0,{},{},{},{},{},{},{},-1\n\n"
                 "[Events]\n",
                 look.font_name, layout.font_size, look.primary, look.primary, look.outline_colour,
                 look.back_colour, look.bold, look.border_style, layout.outline, layout.shadow,
                 layout.alignment, layout.margin_l, layout.margin_r, layout.margin_v);
  out += kEventsFormat;
  for (const TimedCaption& caption : captions) {
    // A caption that ends at or before its start would never be visible, so it gets no event.
    if (caption.end_ms <= caption.start_ms) continue;
    // A word-by-word caption without phrases has no word timings to light up, so it is written as
    // a plain caption.
    if (layout.preset == CaptionPreset::WordByWord && !caption.phrases.empty()) {
      write_word_by_word_caption(out, layout, caption);
    } else {
      write_plain_caption(out, layout, caption);
    }
  }
  return out;
}

std::string write_text_overlay_ass_script(uint32_t width, uint32_t height,
                                          std::span<const TextOverlayEvent> events) {
  const SafeArea area = safe_area(width, height);
  const uint64_t shorter = area.reference;
  // Collected apart because all styles must come before the events section, while one pass over
  // the events produces both.
  std::string styles;
  std::string dialogue;
  for (const TextOverlayEvent& event : events) {
    if (event.end_ms <= event.start_ms) continue;
    // Sizes and positions are in ten-thousandths, and the 5000 rounds to the nearest pixel. A size
    // of 1000 with a reference of 1080 gives 108. The product is 64-bit, so it does not overflow
    // before the division.
    uint32_t font_size = static_cast<uint32_t>((event.frame.size * shorter + 5000) / 10000);
    // A size that rounds to 0 is raised to 1, so the style keeps a usable font size.
    if (font_size < 2) font_size = 1;
    write_overlay_style(styles, event, font_size);
    // The position is relative to the area and then moved by its edge: cx 5000 in an area 1000
    // wide that starts at 40 gives 500 + 40 = 540.
    const uint64_t x = (uint64_t{event.frame.cx} * area.width + 5000) / 10000 + area.left;
    const uint64_t y = (uint64_t{event.frame.cy} * area.height + 5000) / 10000 + area.top;
    const std::string_view family = kTextFonts[static_cast<size_t>(event.style.font)].font_name;
    // The \an5 and \pos tags put the middle of the text at (x, y). The lane is written as the
    // layer, so overlays in higher lanes are drawn over lower ones.
    fmt::format_to(std::back_inserter(dialogue),
                   "Dialogue: {},{},{},C{},,0,0,0,,{{\\an5\\pos({},{})}}{}\n", event.lane,
                   ass_time(event.start_ms), ass_time(event.end_ms), event.id, x, y,
                   apply_caption_font_fallback(overlay_ass_text(event.text), family));
  }
  std::string out;
  // Wrap style 2, so overlay text breaks where the user put a line break and nowhere else, even if
  // it runs past the frame.
  write_script_info(out, width, height, 2);
  out += styles;
  out += "\n[Events]\n";
  out += kEventsFormat;
  out += dialogue;
  return out;
}

}  // namespace vc
