// The kinds of cancellable scan: where each sits in the shell's scan registry
// and how a scan stopped by its cancel flag answers.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/ipc/ipc_error.h"
#include "core/ipc/request_values.h"

namespace vc {

struct ScanKindRow {
  ScanKind kind;
  size_t registry_index;
  std::string_view name;      // in "{name} was cancelled before it finished"
  std::string_view own_text;  // instead, for a scan that answers in its own words
};

inline constexpr std::array<ScanKindRow, 5> kScanKinds{{
    {ScanKind::Reactions, 0, "reaction scan", ""},
    {ScanKind::Waveform, 1, "waveform scan", ""},
    {ScanKind::Diarize, 2, "", "speaker identification was cancelled"},
    {ScanKind::Analysis, 3, "audio analysis", ""},
    {ScanKind::Audition, 4, "the A / B", ""},
}};

constexpr const ScanKindRow& scan_kind_row(ScanKind kind) {
  return kScanKinds[static_cast<size_t>(kind)];
}

// cancelled, with the kind's text.
[[nodiscard]] IpcError scan_cancelled_error(ScanKind kind);

}  // namespace vc
