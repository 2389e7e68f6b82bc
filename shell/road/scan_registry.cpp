/*
 * Keeps one shared cancel flag per scan kind and a separate one for the transcription. A job
 * registers, polls the flag it was given and unregisters that same flag at its end. Cancelling
 * takes the flag out of the registry and raises it, so the job's own unregister then finds nothing
 * to remove.
 */
#include "shell/road/scan_registry.h"

#include <utility>

#include "core/ipc/scan_kinds.h"

namespace vc::road {

ScanFlag register_scan(shell::ScanRegistry& registry, ScanKind kind) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto running = registry.running.lock();
  auto [entry, added] = running->try_emplace(kind, flag);
  // try_emplace leaves an existing entry untouched, so the older flag is still there to raise
  // before it is replaced.
  if (!added) {
    entry->second->store(true);
    entry->second = flag;
  }
  return flag;
}

void unregister_scan(shell::ScanRegistry& registry, ScanKind kind, const ScanFlag& flag) {
  auto running = registry.running.lock();
  if (auto entry = running->find(kind); entry != running->end() && entry->second == flag) {
    running->erase(entry);
  }
}

bool cancel_registered_scan(shell::ScanRegistry& registry, ScanKind kind) {
  ScanFlag flag;
  {
    auto running = registry.running.lock();
    auto entry = running->find(kind);
    if (entry == running->end()) return false;
    flag = std::move(entry->second);
    running->erase(entry);
  }
  // Raised after the lock is released; the local pointer keeps the flag alive without its entry.
  flag->store(true);
  return true;
}

void cancel_all_scans(shell::ScanRegistry& registry) {
  for (const ScanKindRow& row : kScanKinds) (void)cancel_registered_scan(registry, row.kind);
}

ScanFlag register_transcription(shell::ScanRegistry& registry) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  *registry.transcription.lock() = flag;
  return flag;
}

void unregister_transcription(shell::ScanRegistry& registry, const ScanFlag& flag) {
  auto running = registry.transcription.lock();
  if (*running == flag) running->reset();
}

bool cancel_transcription(shell::ScanRegistry& registry) {
  const ScanFlag flag = std::exchange(*registry.transcription.lock(), nullptr);
  if (!flag) return false;
  flag->store(true);
  return true;
}

}  // namespace vc::road
