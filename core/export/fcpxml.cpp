/*
 * Builds the whole timeline document and supplies the path and number formatting it needs.
 * write_fcpxml_document first derives the render plan, cues, chapters and range spans, so an
 * edit-model error returns before any XML exists. It then writes the resources, hands the open
 * writer to write_fcpxml_spine, and takes the text once the root element is closed. Chapters and
 * ranges name words by id, and one WordsById index turns those ids into source times for both. The
 * path functions work on their own: they tidy a media path, name it for display, or probe its
 * format.
 */
#include "core/export/fcpxml.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <system_error>
#include <vector>

#include "core/captions/caption_cues.h"
#include "core/edit/annotation_view.h"
#include "core/edit/text_keys.h"
#include "core/media/media_probe.h"

namespace vc {
namespace {

constexpr Rational kFallbackFrameRate{30000, 1001};

#define VC_FCPXML_RULE_TEXT(rule, text) text,
// Expanded from the same list as the FcpxmlRule enumerators, so an entry's index equals its rule's
// value. Adding or moving a rule in that list keeps both in step.
constexpr std::array kRuleTexts{VC_FCPXML_RULES(VC_FCPXML_RULE_TEXT)};
#undef VC_FCPXML_RULE_TEXT

bool unreserved_or_slash(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// The words' positions ordered by id, the first of equal ids first, for
// finding annotation words without a walk of the transcript each.
class WordsById {
 public:
  // Only positions are sorted; the words stay where they are and are borrowed through the span, so
  // they must outlive the index.
  explicit WordsById(std::span<const SourceWord> words) : words_(words) {
    order_.resize(words.size());
    std::iota(order_.begin(), order_.end(), size_t{0});
    // Stability matters here: positions start in rising order, so among equal ids the earliest
    // word stays first and is the one find returns.
    std::ranges::stable_sort(order_, {}, [&](size_t i) { return words_[i].id.value; });
  }

  const SourceWord* find(WordId id) const {
    const auto it = std::ranges::lower_bound(order_, id.value, {},
                                             [&](size_t i) { return words_[i].id.value; });
    // The search stops at the first id not less than the wanted one, which may be a larger id,
    // hence the equality check.
    if (it == order_.end() || words_[*it].id != id) return nullptr;
    return &words_[*it];
  }

 private:
  std::span<const SourceWord> words_;
  std::vector<size_t> order_;
};

std::expected<std::vector<ChapterPoint>, FcpxmlError> chapter_points(const EditModel& model,
                                                                     const WordsById& words) {
  auto views = build_chapter_views(model.transcript, model.edit_state);
  if (!views) return std::unexpected(FcpxmlError{views.error()});
  std::vector<ChapterPoint> points;
  for (ChapterView& view : *views) {
    // An orphaned chapter, or one whose anchor word is not in the transcript, is left out without
    // failing the export.
    if (view.orphaned) continue;
    const SourceWord* anchor = words.find(view.word_id);
    if (anchor == nullptr) continue;
    points.push_back({anchor->start, std::move(view.title)});
  }
  std::ranges::stable_sort(points, {}, &ChapterPoint::time);
  return points;
}

std::expected<std::vector<RangeSpan>, FcpxmlError> range_spans(const EditModel& model,
                                                               const WordsById& words) {
  auto views = build_export_range_views(model.transcript, model.edit_state);
  if (!views) return std::unexpected(FcpxmlError{views.error()});
  std::vector<RangeSpan> spans;
  for (ExportRangeView& view : *views) {
    if (view.orphaned) continue;
    const SourceWord* first = words.find(view.start_word_id);
    const SourceWord* last = words.find(view.end_word_id);
    // Both end words must be found. Their times are not compared here; clip_markers drops a span
    // that comes out empty.
    if (first == nullptr || last == nullptr) continue;
    spans.push_back({first->start, last->end, std::move(view.title)});
  }
  std::ranges::stable_sort(spans, {}, &RangeSpan::start);
  return spans;
}

Rational sequence_frame_rate(std::span<const TimelineSource> sources) {
  // A zero numerator counts as unknown, because write_resources inverts the rate and would put the
  // zero under the fraction.
  if (sources.empty() || !sources.front().frame_rate || sources.front().frame_rate->num == 0) {
    return kFallbackFrameRate;
  }
  return *sources.front().frame_rate;
}

void write_resources(XmlWriter& writer, std::span<const TimelineSource> sources,
                     const Rational& frame_rate) {
  writer.open("resources");
  // The duration of a frame is the inverse of the rate: 30000/1001 frames per second gives
  // "1001/30000s".
  const std::string frame_duration = fcpxml_time(Rational{frame_rate.den, frame_rate.num});
  const TimelineSource* first = sources.empty() ? nullptr : &sources.front();
  // The size is written only when both width and height are known, and it comes from the first
  // source alone.
  if (first != nullptr && first->width && first->height) {
    writer.empty("format", {{"id", "r1"},
                            {"name", "FFVideoFormat"},
                            {"frameDuration", frame_duration},
                            {"width", fmt::to_string(*first->width)},
                            {"height", fmt::to_string(*first->height)}});
  } else {
    writer.empty("format",
                 {{"id", "r1"}, {"name", "FFVideoFormat"}, {"frameDuration", frame_duration}});
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    const TimelineSource& source = sources[i];
    // Asset ids start at r2 because r1 is the format. The spine's clips refer to r2, the first
    // source, so this numbering and write_clip must agree.
    writer.open("asset", {{"id", fmt::format("r{}", i + 2)},
                          {"name", file_display_name(source.path)},
                          {"format", "r1"},
                          {"start", fcpxml_time(source.start_timecode.value_or(Rational{}))},
                          {"duration", fcpxml_time(source.duration)},
                          {"hasAudio", "1"},
                          {"audioSources", "1"},
                          {"audioChannels", "2"},
                          {"audioRate", "48000"},
                          {"hasVideo", "1"}});
    writer.empty("media-rep", {{"kind", "original-media"}, {"src", file_url(source.path)}});
    writer.open("metadata");
    writer.empty("md", {{"key", "com.vellumcast.hash"}, {"value", source.content_hash}});
    writer.close();
    writer.close();
  }
  writer.close();
}

// The path's pieces between separators, without empty and "." pieces.
std::vector<std::string_view> path_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t at = 0;
  // The last piece ends at the text's size, which moves `at` one past it and ends the loop.
  // "/a//b/." gives "a" and "b". The pieces point into the text and are valid only as long as it
  // is.
  while (at <= text.size()) {
    size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(at, end - at);
    if (!piece.empty() && piece != ".") pieces.push_back(piece);
    at = end + 1;
  }
  return pieces;
}

std::string clean_media_path(std::string_view text) {
  std::vector<std::string_view> names;
  for (const std::string_view piece : path_pieces(text)) {
    if (piece != "..") {
      names.push_back(piece);
    } else if (!names.empty()) {
      // "/a/b/../c" becomes "/a/c". With no name left to take away, ".." is ignored, so "../x"
      // becomes "x".
      names.pop_back();
    }
  }
  std::string cleaned = text.starts_with('/') ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) cleaned.push_back('/');
    cleaned.append(names[i]);
  }
  return cleaned;
}

}  // namespace

std::string_view fcpxml_rule_text(FcpxmlRule rule) {
  return kRuleTexts[static_cast<size_t>(rule)];
}

std::string fcpxml_error_text(const FcpxmlError& error) {
  // The cause holds one of two types, so when it is not a rule the std::get below finds a
  // RationalError.
  if (const auto* rule = std::get_if<FcpxmlRule>(&error.cause)) {
    return std::string(fcpxml_rule_text(*rule));
  }
  return rational_error_text(std::get<RationalError>(error.cause));
}

std::string fcpxml_time(const Rational& t) {
  const auto magnitude = [](int64_t v) {
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does
    // not fit the signed type.
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  };
  uint64_t g = std::gcd(magnitude(t.num), magnitude(t.den));
  // The divisor is zero only when both parts are zero; one then avoids dividing by zero.
  if (g == 0) g = 1;
  // Dividing an int64_t by the unsigned divisor directly would turn a negative value into a huge
  // positive one; the wider signed type keeps the sign. -6/4 has divisor 2 and gives "-3/2s".
  const auto divided = [g](int64_t v) { return static_cast<int64_t>(static_cast<i128>(v) / g); };
  return fmt::format("{}/{}s", divided(t.num), divided(t.den));
}

std::string file_url(std::string_view path) {
  std::string url = "file://";
  url.reserve(url.size() + path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved_or_slash(c)) {
      url.push_back(ch);
    } else {
      fmt::format_to(std::back_inserter(url), "%{:02X}", c);
    }
  }
  return url;
}

std::expected<std::string, FcpxmlError> write_fcpxml_document(
    const EditModel& model, std::span<const TimelineSource> sources, bool include_captions,
    bool punctuation_cues) {
  const Timeline* timeline =
      model.edit_state.timeline ? &model.edit_state.timeline->timeline : nullptr;
  const auto plan = build_render_plan(model.transcript.duration, timeline);
  if (!plan) return std::unexpected(FcpxmlError{plan.error()});
  // Stays empty when captions are not wanted, and the spine then writes none.
  std::vector<CaptionCue> cues;
  if (include_captions) {
    auto built = build_caption_cues(model.transcript, model.edit_state,
                                    CaptionRange{Rational{}, std::nullopt}, punctuation_cues);
    if (!built) return std::unexpected(FcpxmlError{built.error()});
    cues = std::move(*built);
  }
  const WordsById words(model.transcript.words);
  const auto chapters = chapter_points(model, words);
  if (!chapters) return std::unexpected(chapters.error());
  const auto ranges = range_spans(model, words);
  if (!ranges) return std::unexpected(ranges.error());
  const Rational frame_rate = sequence_frame_rate(sources);

  XmlWriter writer;
  writer.prolog("fcpxml");
  writer.open("fcpxml", {{"version", "1.11"}});
  write_resources(writer, sources, frame_rate);
  const auto spine =
      write_fcpxml_spine(writer, sources, *plan, frame_rate, cues, *chapters, *ranges);
  // A failure here leaves elements open in the writer; the partial document is dropped with it.
  if (!spine) return std::unexpected(spine.error());
  // Closes the root element. The two calls above close everything they open, so this is the only
  // one left.
  writer.close();
  return std::move(writer).take();
}

SourceFormat probe_source_format(const std::filesystem::path& path) {
  const auto probe = open_media_input(path);
  if (!probe) return {};
  SourceFormat format;
  if (probe->fps_num && probe->fps_den) {
    // A rate that cannot be made into a Rational stays absent, and the export then uses the
    // fallback rate.
    if (const auto rate = rational_from_parts(*probe->fps_num, *probe->fps_den)) {
      format.frame_rate = *rate;
    }
  }
  format.start_timecode = probe->timecode_start;
  format.width = probe->width;
  format.height = probe->height;
  return format;
}

std::filesystem::path normalize_media_path(const std::filesystem::path& path) {
  const std::string cleaned = clean_media_path(path.native());
  // A NUL would end the name the system resolves early, naming another file.
  if (cleaned.find('\0') != std::string::npos) return cleaned;
  std::error_code error;
  // The ".." pieces are already gone by text, so "/a/link/../b" means "/a/b" even if link points
  // elsewhere. Resolving fails for a file that does not exist, and the cleaned path is then
  // returned, still relative if it was given so.
  std::filesystem::path resolved = std::filesystem::canonical(cleaned, error);
  if (error) return cleaned;
  return resolved;
}

std::string file_display_name(const std::filesystem::path& path) {
  const std::vector<std::string_view> pieces = path_pieces(path.native());
  // "/media/" gives "media", while "/", an empty path and a path ending in ".." give "untitled".
  if (pieces.empty() || pieces.back() == "..") return "untitled";
  return replace_ill_formed_utf8(pieces.back());
}

}  // namespace vc
