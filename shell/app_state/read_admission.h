// Which long operations take turns reading a source on a slow volume, and
// how: one row per operation label. The router's handlers call
// gate_source_read_for before the heavy read and hold the ticket until it ends.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/media/read_gate.h"
#include "core/project/volume.h"

namespace vc::app_state {

// Whether the operation's wait can be cancelled: by its scan's cancel flag.
enum class ReadCancel : uint8_t { None, ScanFlag };

struct ReadAdmission {
  std::string_view label;   // the operation, as the front-end names it
  bool background = false;  // served after the key's foreground reads
  ReadCancel cancel = ReadCancel::None;
};

std::span<const ReadAdmission> read_admissions();
const ReadAdmission* find_read_admission(std::string_view label);

// Gates the operation's heavy read of `source` by its row: a cancel flag is
// passed on only where the row takes one. The volume is classified through
// the in-flight registry (over `volumes` when given, the system's otherwise).
// "no read admission for operation <label>" for a label without a row.
[[nodiscard]] std::expected<GatedRead, std::string> gate_source_read_for(
    uint64_t op_id, std::string_view label, const std::filesystem::path& source,
    const CancelFlag& cancel, const std::optional<VolumeSources>& volumes = std::nullopt);

}  // namespace vc::app_state
