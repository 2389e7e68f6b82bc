// The ids of the edit model's things and of the project's sources, each named
// for what it identifies. Each kind of id is its own type, so a word id passed
// for a clip id does not compile. An id is made from its number implicitly, so
// literals and stored numbers read as before, but it gives the number back only
// through `value`. Its JSON form and its formatted form are the bare number.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>

namespace vc {

template <class Tag>
struct Id {
  using IdNumber = int64_t;  // what the JSON codec reads and writes

  int64_t value = 0;

  constexpr Id() = default;
  constexpr Id(int64_t number) : value(number) {}  // implicit on purpose, see above

  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr auto operator<=>(Id, Id) = default;
};

// For test failure messages.
template <class CharT, class Traits, class Tag>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& out, Id<Tag> id) {
  return out << id.value;
}

using ClipId = Id<struct ClipIdTag>;
using ConnectedClipId = Id<struct ConnectedClipIdTag>;
using WordId = Id<struct WordIdTag>;
using ChapterId = Id<struct ChapterIdTag>;
using LabelId = Id<struct LabelIdTag>;
using ExportRangeId = Id<struct ExportRangeIdTag>;
using SpeakerId = Id<struct SpeakerIdTag>;
using SourceId = Id<struct SourceIdTag>;

}  // namespace vc

template <class Tag>
struct std::hash<vc::Id<Tag>> {
  std::size_t operator()(vc::Id<Tag> id) const noexcept { return std::hash<int64_t>{}(id.value); }
};

// The number's limits as ids: the primary template would give 0 for a class.
template <class Tag>
struct std::numeric_limits<vc::Id<Tag>> : std::numeric_limits<int64_t> {
  static constexpr vc::Id<Tag> min() noexcept { return std::numeric_limits<int64_t>::min(); }
  static constexpr vc::Id<Tag> max() noexcept { return std::numeric_limits<int64_t>::max(); }
  static constexpr vc::Id<Tag> lowest() noexcept { return std::numeric_limits<int64_t>::lowest(); }
};

template <class Tag>
struct fmt::formatter<vc::Id<Tag>> : fmt::formatter<int64_t> {
  auto format(vc::Id<Tag> id, format_context& ctx) const {
    return fmt::formatter<int64_t>::format(id.value, ctx);
  }
};
