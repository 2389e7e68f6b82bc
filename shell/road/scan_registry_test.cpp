/*
 * Calls the registry's functions on a local registry without running a scan: the returned flags
 * stand for the jobs, and whether one is raised tells which job was cancelled. The cases cover
 * replacement, a late unregister, a project switch and a poisoned mutex.
 */
#include "shell/road/scan_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vc::road {
namespace {

TEST(ScanRegistry, ANewerScanOfAKindCancelsTheOlderWhoseLateUnregisterKeepsTheNewer) {
  shell::ScanRegistry registry;
  const ScanFlag first = register_scan(registry, ScanKind::Diarize);
  const ScanFlag second = register_scan(registry, ScanKind::Diarize);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  // The older scan ends late, when the entry already holds the second flag. The cancel that
  // follows returns true because this call removed nothing.
  unregister_scan(registry, ScanKind::Diarize, first);
  EXPECT_TRUE(cancel_registered_scan(registry, ScanKind::Diarize));
  EXPECT_TRUE(second->load());
  EXPECT_FALSE(cancel_registered_scan(registry, ScanKind::Diarize));  // nothing runs now
}

TEST(ScanRegistry, AProjectSwitchCancelsEveryKind) {
  shell::ScanRegistry registry;
  const ScanFlag waveform = register_scan(registry, ScanKind::Waveform);
  const ScanFlag audition = register_scan(registry, ScanKind::Audition);
  cancel_all_scans(registry);
  EXPECT_TRUE(waveform->load());
  EXPECT_TRUE(audition->load());
  EXPECT_TRUE(registry.running.lock()->empty());
}

TEST(ScanRegistry, CancelTranscriptionRaisesTheLastRegisteredTranscriptionOnce) {
  shell::ScanRegistry registry;
  EXPECT_FALSE(cancel_transcription(registry));
  const ScanFlag first = register_transcription(registry);
  const ScanFlag second = register_transcription(registry);
  unregister_transcription(registry, first);  // the second stays registered
  EXPECT_TRUE(cancel_transcription(registry));
  EXPECT_TRUE(second->load());
  // The first flag was replaced, not cancelled, so it stays down.
  EXPECT_FALSE(first->load());
  EXPECT_FALSE(cancel_transcription(registry));
  const ScanFlag ended = register_transcription(registry);
  unregister_transcription(registry, ended);
  EXPECT_FALSE(cancel_transcription(registry));
  // Unregistering is the normal end of a job and does not raise its flag.
  EXPECT_FALSE(ended->load());
}

TEST(ScanRegistry, APoisonedRegistryIsAnInternalError) {
  shell::ScanRegistry registry;
  try {
    // The exception unwinds through the held lock, and that poisons the mutex. Releasing the lock
    // before the throw would leave it usable.
    auto held = registry.running.lock();
    throw std::runtime_error("a scan failed while holding the registry");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THROW(
      {
        try {
          (void)register_scan(registry, ScanKind::Reactions);
        } catch (const InternalError& error) {
          EXPECT_STREQ(error.what(), "scan registry mutex poisoned");
          // Thrown again after the message check, so that EXPECT_THROW sees it.
          throw;
        }
      },
      InternalError);
}

}  // namespace
}  // namespace vc::road
