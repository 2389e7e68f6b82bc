// A caption word for tests: cw("a", q(0), q(1, 2)).
#pragma once

#include <string>
#include <utility>

#include "core/captions/caption_words.h"
#include "core/time/rational_testing.h"

namespace vc::testing {

inline CaptionWord cw(std::string text, Rational start, Rational end) {
  return {std::move(text), start, end};
}

}  // namespace vc::testing
