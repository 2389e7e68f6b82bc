/*
 * Looks up an operation's row in a fixed table and uses it to set the terms on which its source
 * read enters the read gate. The label is the only key: the caller's cancel flag is filtered by
 * the row, and the priority comes from the row alone.
 */
#include "shell/app_state/read_admission.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/observe/inflight.h"

namespace vc::app_state {
namespace {

// The two settings are independent: "detectReactions" is cancellable in the foreground, while
// "measureLoudness" is in the background without a flag.
constexpr ReadAdmission kReadAdmissions[] = {
    {"transcribe", false, ReadCancel::None},
    {"importMedia", false, ReadCancel::None},
    {"exportAudio", false, ReadCancel::None},
    {"exportVideo", false, ReadCancel::None},
    {"importConnectedAsset", false, ReadCancel::None},
    {"relinkConnectedAsset", false, ReadCancel::None},
    {"detectReactions", false, ReadCancel::ScanFlag},
    {"diarizeSource", true, ReadCancel::ScanFlag},
    {"analyzeAudio", true, ReadCancel::ScanFlag},
    {"getWaveformPeaks", true, ReadCancel::ScanFlag},
    {"measureLoudness", true, ReadCancel::None},
};

}  // namespace

std::span<const ReadAdmission> read_admissions() {
  return kReadAdmissions;
}

// The match is exact. The pointer leads into the static table, so it stays valid for the whole
// run.
const ReadAdmission* find_read_admission(std::string_view label) {
  const auto found = std::ranges::find(kReadAdmissions, label, &ReadAdmission::label);
  return found == std::end(kReadAdmissions) ? nullptr : &*found;
}

std::expected<GatedRead, std::string> gate_source_read_for(
    uint64_t op_id, std::string_view label, const std::filesystem::path& source,
    const CancelFlag& cancel, const std::optional<VolumeSources>& volumes) {
  const ReadAdmission* row = find_read_admission(label);
  if (row == nullptr) {
    return std::unexpected(fmt::format("no read admission for operation {}", label));
  }
  const CancelFlag taken = row->cancel == ReadCancel::ScanFlag ? cancel : nullptr;
  // Passes the row's label, which views a string literal, so it can't dangle when the caller's
  // text goes away.
  return gate_source_read(op_id, row->label, source, row->background, taken,
                          observe::read_gate_classifier(volumes),
                          observe::read_gate_progress_note());
}

}  // namespace vc::app_state
