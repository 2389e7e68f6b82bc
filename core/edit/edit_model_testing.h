// Small builders and checks for tests of the edit state and the edit model.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_model.h"
#include "core/edit/transcript.h"

namespace vc::testing {

// Wraps one command record in its family.
template <class T>
Command cmd(T record) {
  if constexpr (std::is_constructible_v<StructuralCommand, T>) {
    return StructuralCommand{std::move(record)};
  } else if constexpr (std::is_constructible_v<CorrectionCommand, T>) {
    return CorrectionCommand{std::move(record)};
  } else if constexpr (std::is_constructible_v<AnnotationCommand, T>) {
    return AnnotationCommand{std::move(record)};
  } else if constexpr (std::is_constructible_v<TransitionCommand, T>) {
    return TransitionCommand{std::move(record)};
  } else if constexpr (std::is_constructible_v<FramingCommand, T>) {
    return FramingCommand{std::move(record)};
  } else {
    return ConnectedCommand{std::move(record)};
  }
}

template <class... T>
Command compound(T... records) {
  return Compound{{cmd(std::move(records))...}};
}

// Everything a refused operation must leave alone.
struct Snapshot {
  EditState edit_state;
  std::vector<UndoEntry> undo;
  std::vector<UndoEntry> redo;
  Telemetry telemetry;
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(const EditModel& model) {
  return {model.edit_state, model.undo, model.redo, model.telemetry};
}

// Words 11 to 14 over [0, 4) one second each, word 15 over [7, 8); a 10 s source.
inline SourceTranscript ten_second_transcript() {
  SourceTranscript transcript;
  const char* texts[] = {"one", "two", "three", "four", "five"};
  const int64_t starts[] = {0, 1, 2, 3, 7};
  for (int64_t i = 0; i < 5; ++i) {
    transcript.words.push_back(
        SourceWord{11 + i, i, texts[i], Rational{starts[i], 1}, Rational{starts[i] + 1, 1}});
  }
  transcript.duration = Rational{10, 1};
  return transcript;
}

}  // namespace vc::testing
