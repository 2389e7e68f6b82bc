// For tests of overlay drawing: grey frames, the libass renderers a routine
// starts and releases, and a script that libass refuses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/captions/ass_renderer.h"

namespace vc::testing {

// Mid-grey NV12: luma 126, neutral chroma.
inline std::vector<uint8_t> grey_nv12(uint32_t width, uint32_t height) {
  const size_t luma = size_t{width} * height;
  std::vector<uint8_t> frame(luma + luma / 2, 128);
  std::fill_n(frame.begin(), luma, uint8_t{126});
  return frame;
}

// Counts the renderers started through counting_opener and records, in order,
// every renderer released while it lives. The scripts from the garble_from-th
// start on (1 is the first) are replaced by text libass refuses.
class RendererLog {
 public:
  explicit RendererLog(int garble_from = 0) {
    state() = State{};
    state().garble_from = garble_from;
    set_ass_release_hook(&record);
  }
  RendererLog(const RendererLog&) = delete;
  RendererLog& operator=(const RendererLog&) = delete;
  ~RendererLog() { set_ass_release_hook(nullptr); }

  int started() const { return state().started; }
  const std::vector<const AssRenderer*>& released() const { return state().released; }

  static std::expected<AssRenderer, std::string> counting_opener(uint32_t width, uint32_t height,
                                                                 std::string script) {
    State& s = state();
    ++s.calls;
    if (s.garble_from > 0 && s.calls >= s.garble_from) script = "garbage";
    auto renderer = open_ass_renderer(width, height, std::move(script));
    if (renderer) ++s.started;
    return renderer;
  }

 private:
  struct State {
    int garble_from = 0;
    int calls = 0;
    int started = 0;
    std::vector<const AssRenderer*> released;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void record(const AssRenderer& renderer) { state().released.push_back(&renderer); }
};

}  // namespace vc::testing
