// Reading the values of the tools' command lines: whole numbers, seconds,
// output ranges, speech spans and the JSON files they name.
#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/silences.h"
#include "core/edit/render_plan.h"
#include "core/json/codec.h"
#include "core/time/rational.h"

namespace vc {

// The whole text as one number of type T, or none.
template <class T>
std::optional<T> number_of(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must reach the end of the text: "12x" stops at the x and gives none, as do a leading
  // space, a plus sign and a value too large for T.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "2", "1.25" or "5/4" seconds.
inline std::optional<Rational> seconds_from_text(std::string_view text) {
  int64_t num = 0;
  int64_t den = 1;
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    const auto n = number_of<int64_t>(text.substr(0, slash));
    const auto d = number_of<int64_t>(text.substr(slash + 1));
    if (!n || !d) return std::nullopt;
    num = *n;
    den = *d;
  } else {
    const size_t dot = text.find('.');
    std::string digits(text.substr(0, dot));
    if (dot != std::string_view::npos) {
      const std::string_view fraction = text.substr(dot + 1);
      // Nine digits keep den at 1000000000 or less, well inside int64_t; an overflow of the joined
      // digits is caught by number_of.
      if (fraction.size() > 9) return std::nullopt;
      // The fraction is appended to the whole part and den grows by ten per digit: "1.25" becomes
      // 125 over 100. Joining before parsing also keeps the sign of "-0.5", which becomes "-05"
      // over 10; a whole part parsed alone would be 0 and lose it.
      digits += fraction;
      for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
    }
    const auto n = number_of<int64_t>(digits);
    if (!n) return std::nullopt;
    num = *n;
  }
  const auto seconds = rational_from_parts(num, den);
  if (!seconds) return std::nullopt;
  return *seconds;
}

// "S,E" in seconds.
inline std::optional<OutputRange> range_from_text(std::string_view text) {
  // Splits at the first comma, so "1,2,3" leaves "2,3" as the end, which does not parse, and the
  // result is none.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto start = seconds_from_text(text.substr(0, comma));
  const auto end = seconds_from_text(text.substr(comma + 1));
  if (!start || !end) return std::nullopt;
  return OutputRange{*start, *end};
}

// S,E[;S,E...]: spans of speech in seconds.
inline std::optional<std::vector<SpeechInterval>> speech_from_text(std::string_view text) {
  // Empty text gives an empty list, not none. A trailing semicolon is accepted, but an empty span
  // between two semicolons has no comma and fails the whole text.
  std::vector<SpeechInterval> speech;
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view span = text.substr(0, end);
    const size_t comma = span.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto start_s = number_of<float>(span.substr(0, comma));
    const auto end_s = number_of<float>(span.substr(comma + 1));
    if (!start_s || !end_s) return std::nullopt;
    speech.push_back({*start_s, *end_s});
    // Steps over the span and its semicolon. In "0.5,1;2,3" the first pass removes 6 characters
    // and leaves "2,3"; there end is 3, and the min keeps end + 1 from running past the text.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return speech;
}

// The whole file, or "cannot open PATH".
inline std::expected<std::string, std::string> file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  // The empty braces make the end-of-stream iterator. An empty file gives an empty string, not an
  // error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's JSON as a T, or "PATH: <the reader's failure>".
template <class T>
std::expected<T, std::string> read_json_file(const std::string& path) {
  auto text = file_text(path);
  // This error already names the path, so it is passed on as it is; the reader's failure below
  // does not get the path until it is added there.
  if (!text) return std::unexpected(text.error());
  auto value = read_json_text<T>(*text);
  if (!value) return std::unexpected(path + ": " + value.error().text());
  // Moves the T out of the local result instead of copying it, so a T that can only be moved works
  // too.
  return std::move(*value);
}

}  // namespace vc
