// Whether the open project can undo and redo, as replies and events carry it.
#pragma once

#include "core/json/record.h"

namespace vc {

struct UndoState {
  bool can_undo = false;
  bool can_redo = false;
  bool operator==(const UndoState&) const = default;
};

template <class = void>
constexpr auto json_record(RecordTag<UndoState>) {
  return record<UndoState>("UndoState", field("can_undo", &UndoState::can_undo),
                           field("can_redo", &UndoState::can_redo));
}

}  // namespace vc
