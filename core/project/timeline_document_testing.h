// Random timelines for round-trip tests and benchmarks. Values are anything
// their types can hold, invariants or not, since the codec checks none.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "core/edit/timeline.h"

namespace vc::timeline_document_testing {

// One generator feeds all the methods, so a seed repeats its documents only while the calls keep
// their order; an added draw shifts the values after it. The braced initialisers matter here,
// since they evaluate their draws left to right, which function arguments do not promise.
class RandomDocuments {
 public:
  explicit RandomDocuments(uint32_t seed) : rng_(seed) {}

  bool coin() { return (rng_() & 1) != 0; }

  // Mostly small values, sometimes the extremes of the type.
  template <class I>
  I integer() {
    switch (rng_() % 8) {
      case 0:
        return std::numeric_limits<I>::min();
      case 1:
        return std::numeric_limits<I>::max();
      default:
        // The lower bound is -5 for signed types and 0 for unsigned ones. For uint8_t the draw can
        // pass 255 and the cast wraps it, so 1000 becomes 232.
        return static_cast<I>(std::uniform_int_distribution<int64_t>(
            std::max<int64_t>(std::numeric_limits<I>::min(), -5), 1000)(rng_));
    }
  }

  // The denominator is drawn like any other integer, so it can be 0 or negative.
  Rational rational() { return Rational{integer<int64_t>(), integer<int64_t>()}; }

  // Quotes, backslashes, control bytes, the slash, DEL and multi-byte UTF-8.
  std::string text() {
    static constexpr std::array<std::string_view, 10> kPieces = {
        "word", "\"", "\\", "\t\n", "\x01\x1f", "/", "\x7f", "\xc3\xa9", "\xe6\x97\xa5", " "};
    std::string out;
    // The count is drawn once, from 0 to 4, so an empty string is among the results.
    for (auto n = rng_() % 5; n > 0; --n) out += kPieces[rng_() % kPieces.size()];
    return out;
  }

  std::optional<TransitionSpec> spec() {
    if (coin()) return std::nullopt;
    return TransitionSpec{TransitionKind::Crossfade, rational()};
  }

  ClipRecord clip() {
    ClipRecord out{integer<int64_t>(),
                   integer<int64_t>(),
                   rational(),
                   rational(),
                   coin(),
                   coin(),
                   coin(),
                   {},
                   {}};
    // Each side is drawn on its own, so a transition can be present with neither side set, a
    // different state from having no transition.
    if (coin()) out.tail_transition = Transition{spec(), spec()};
    if (coin()) out.zoom = ClipZoom{integer<uint8_t>(), {rational(), rational()}};
    return out;
  }

  ConnectedContent content() {
    switch (rng_() % 3) {
      case 0: {
        TextStyle style{static_cast<CaptionPreset>(rng_() % 4), static_cast<TextFont>(rng_() % 3),
                        rgba(), std::nullopt};
        if (coin()) style.background = rgba();
        return ConnectedText{text(), style};
      }
      case 1:
        return ConnectedImage{integer<int64_t>()};
      default:
        return ConnectedVideo{integer<int64_t>()};
    }
  }

  ConnectedClip connected() {
    return ConnectedClip{integer<int64_t>(),
                         integer<int64_t>(),
                         rational(),
                         rational(),
                         integer<uint32_t>(),
                         {integer<uint16_t>(), integer<uint16_t>(), integer<uint16_t>()},
                         content()};
  }

  // The clips are drawn before the connected ones, so under one seed another clip_count also
  // changes the connected clips.
  Shadow shadow(size_t clip_count, size_t connected_count) {
    Shadow out{{}, integer<int64_t>(), integer<int64_t>()};
    for (size_t i = 0; i < clip_count; ++i) out.timeline.clips.push_back(clip());
    for (size_t i = 0; i < connected_count; ++i) out.timeline.connected.push_back(connected());
    return out;
  }

 private:
  Rgba rgba() {
    return Rgba{integer<uint8_t>(), integer<uint8_t>(), integer<uint8_t>(), integer<uint8_t>()};
  }

  std::mt19937 rng_;
};

}  // namespace vc::timeline_document_testing
