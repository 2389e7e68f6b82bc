/*
 * Builds the error for a cancelled scan from its kind's table row, whose position is checked at
 * compile time.
 */
#include "core/ipc/scan_kinds.h"

#include <fmt/format.h>

#include <string>

namespace vc {

// scan_kind_row indexes by enum value, so a misplaced row would answer for another kind.
static_assert([] {
  for (size_t i = 0; i < kScanKinds.size(); ++i) {
    if (static_cast<size_t>(kScanKinds[i].kind) != i) return false;
  }
  return true;
}());

IpcError scan_cancelled_error(ScanKind kind) {
  const ScanKindRow& row = scan_kind_row(kind);
  return IpcError{IpcErrorCode::Cancelled,
                  row.own_text.empty()
                      ? fmt::format("{} was cancelled before it finished", row.name)
                      : std::string(row.own_text)};
}

}  // namespace vc
