/*
 * Reads one span, a JSON array of exactly two Rationals, into a TimeRange, refusing any value that
 * does not open with a bracket before a nesting level is entered.
 */
#include "core/json/values.h"

namespace vc {

std::expected<TimeRange, JsonError> SpanCodec::read(TextReader& reader) {
  static constexpr std::string_view kWhat = "a tuple of size 2";
  if (reader.peek() != '[') return std::unexpected(reader.invalid_type(kWhat));
  auto nesting = reader.enter();
  if (!nesting) return std::unexpected(nesting.error());
  TimeRange span;
  Rational* const ends[] = {&span.start, &span.end};
  std::expected<void, JsonError> body;
  bool first = true;
  for (size_t i = 0; i < 2 && body; ++i) {
    auto more = reader.next_element(first);
    if (!more) {
      body = std::unexpected(std::move(more.error()));
    } else if (!*more) {
      body = std::unexpected(invalid_length(i, kWhat));
    } else if (auto end = JsonCodec<Rational>::read(reader); !end) {
      body = std::unexpected(std::move(end.error()));
    } else {
      *ends[i] = *end;
    }
  }
  // Runs after a failed body too, so that the body's error is placed with the array ended: [[0,1]]
  // is refused at its outer closing bracket.
  auto end = reader.end_array();
  if (!body) return reader.placed(std::move(body.error()));
  if (!end) return std::unexpected(std::move(end.error()));
  return span;
}

}  // namespace vc
