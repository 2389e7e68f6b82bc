/*
 * Stores the latest backend choices: a record call replaces its slot whole, and a reader gets a
 * copy it can keep while other threads go on recording.
 */
#include "core/media/media_diagnostics.h"

#include <utility>

namespace vc {

void MediaDiagnostics::record_decode_backend(BackendUse use) {
  std::lock_guard lock(mutex_);
  decode_ = std::move(use);
}

void MediaDiagnostics::record_scale_backend(BackendUse use) {
  std::lock_guard lock(mutex_);
  scale_ = std::move(use);
}

void MediaDiagnostics::record_export_encoder(EncoderChoice choice) {
  std::lock_guard lock(mutex_);
  export_encoder_ = std::move(choice);
}

std::optional<BackendUse> MediaDiagnostics::last_decode_backend() const {
  std::lock_guard lock(mutex_);
  // The returned copy is built before the lock is released.
  return decode_;
}

std::optional<BackendUse> MediaDiagnostics::last_scale_backend() const {
  std::lock_guard lock(mutex_);
  return scale_;
}

std::optional<EncoderChoice> MediaDiagnostics::export_encoder_choice() const {
  std::lock_guard lock(mutex_);
  return export_encoder_;
}

MediaDiagnostics& media_diagnostics() {
  // C++ initialises this once, even when several threads make the first call together.
  static MediaDiagnostics diagnostics;
  return diagnostics;
}

}  // namespace vc
