// The clips a restore step keeps for undo, packed. A ClipRecord takes 176
// bytes, mostly optional parts that are absent or small numbers; packed, a
// typical clip takes about fifteen. An undo stack keeps thousands of them, and
// every byte kept is memory a freshly started process touches for the first
// time when it replays a project's history.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/edit/timeline.h"

namespace vc {

class SavedClips {
 public:
  SavedClips() = default;
  // Implicit, so that a step is written with the clips it saves.
  SavedClips(std::span<const ClipRecord> clips);
  SavedClips(const std::vector<ClipRecord>& clips) : SavedClips(std::span(clips)) {}
  SavedClips(std::initializer_list<ClipRecord> clips) : SavedClips(std::span(clips)) {}

  // The clips as saved, every part exactly as it was (1/2 stays 1/2, not 2/4).
  std::vector<ClipRecord> unpacked() const;
  void append_to(std::vector<ClipRecord>& clips) const;

  friend bool operator==(const SavedClips& a, const SavedClips& b) {
    return a.unpacked() == b.unpacked();
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace vc
