// The cancel flags of the running scans, one per kind: a newer scan of a kind
// cancels the older, cancelScan and a project switch cancel what runs. Each
// operation holds the registry's mutex for one map operation, never while
// the dispatcher mutex is waited for; a poisoned registry throws
// "scan registry mutex poisoned".
#pragma once

#include <atomic>
#include <memory>

#include "core/ipc/request_values.h"
#include "shell/app/shared_states.h"

namespace vc::road {

using ScanFlag = std::shared_ptr<std::atomic<bool>>;

// A new flag for the kind; the older scan of the kind, if any, is cancelled.
[[nodiscard]] ScanFlag register_scan(shell::ScanRegistry& registry, ScanKind kind);
// Removes the kind's entry only when it is this very flag.
void unregister_scan(shell::ScanRegistry& registry, ScanKind kind, const ScanFlag& flag);
// Removes and cancels the kind's scan; false when none ran.
bool cancel_registered_scan(shell::ScanRegistry& registry, ScanKind kind);
// A project switch: every kind, in the order of kScanKinds (reactions,
// waveform, diarize, analysis, audition).
void cancel_all_scans(shell::ScanRegistry& registry);

// The transcription's flag: the last one registered is the one
// cancel_transcription raises (and drops); false when none ran.
[[nodiscard]] ScanFlag register_transcription(shell::ScanRegistry& registry);
void unregister_transcription(shell::ScanRegistry& registry, const ScanFlag& flag);
bool cancel_transcription(shell::ScanRegistry& registry);

}  // namespace vc::road
