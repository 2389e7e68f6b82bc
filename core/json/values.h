// The JSON forms of the time values that many documents and commands share:
// Rational {"num","den"}, TimeRange {"start","end"}, IntervalSet
// {"spans":[[start,end],…]} (read only) and the choice Direction
// ("earlier", "later"). Lists of ids are std::vector<int64_t> by the list
// codec. The edit model's own small values (ZoomAnchor, ClipZoom, TrimCut,
// TransitionFacet, TransitionKind) are described beside their types.
//
// The codec checks no invariant: a Rational is taken as written (no
// reduction, no sign or zero check), a range's ends are not compared, spans
// are kept as listed. The edit model checks them where the values are used.
#pragma once

#include <array>
#include <expected>
#include <string_view>

#include "core/json/choice.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "core/time/rational.h"
#include "core/time/tick_grid.h"
#include "core/time/time_range.h"

namespace vc {

template <class = void>
constexpr auto json_record(RecordTag<Rational>) {
  return record<Rational>("Rational", field("num", &Rational::num), field("den", &Rational::den));
}

template <class = void>
constexpr auto json_record(RecordTag<TimeRange>) {
  return record<TimeRange>("TimeRange", field("start", &TimeRange::start),
                           field("end", &TimeRange::end));
}

// A Rational as two integer members of its record, numerator first
// ("output_num":3,"output_den":2): spread_field<RationalPartsCodec>.
struct RationalPartsCodec {
  static void write_members(JsonWriter& writer, const std::array<std::string_view, 2>& keys,
                            const Rational& value) {
    write_json_member(writer, keys[0], value.num);
    write_json_member(writer, keys[1], value.den);
  }
};

template <class Owner>
constexpr auto rational_parts_field(Rational Owner::*member, std::string_view num,
                                    std::string_view den) {
  return spread_field<RationalPartsCodec>(member, num, den);
}

// One span of an IntervalSet: a JSON array of exactly two Rationals, start then
// end; read from text only.
struct SpanCodec {
  [[nodiscard]] static std::expected<TimeRange, JsonError> read(TextReader& reader);
};

template <class = void>
constexpr auto json_record(RecordTag<IntervalSet>) {
  return record<IntervalSet>("IntervalSet",
                             field<ListCodec<TimeRange, SpanCodec>>("spans", &IntervalSet::spans));
}

constexpr auto json_choice(ChoiceTag<Direction>) {
  return choice<Direction>("earlier", "later");
}

}  // namespace vc
