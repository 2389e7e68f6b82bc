// The process-wide note of which decode, scale and export backends were last
// used, for the acceleration report. Three slots behind one lock; a slot that
// was never written is told apart from every value.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vc {

struct HardwareUse {
  std::string description;  // the hardware path used
  bool operator==(const HardwareUse&) const = default;
};
struct SoftwareUse {
  std::optional<std::string> reason;  // why the hardware path was not used
  bool operator==(const SoftwareUse&) const = default;
};
using BackendUse = std::variant<HardwareUse, SoftwareUse>;

struct EncoderChoice {
  std::string name;
  bool fell_back = false;  // a hardware encoder was found but the software one is used
  bool operator==(const EncoderChoice&) const = default;
};

class MediaDiagnostics {
 public:
  void record_decode_backend(BackendUse use);
  void record_scale_backend(BackendUse use);
  void record_export_encoder(EncoderChoice choice);
  // Copies; none for a slot never written.
  std::optional<BackendUse> last_decode_backend() const;
  std::optional<BackendUse> last_scale_backend() const;
  std::optional<EncoderChoice> export_encoder_choice() const;

 private:
  mutable std::mutex mutex_;
  std::optional<BackendUse> decode_;
  std::optional<BackendUse> scale_;
  std::optional<EncoderChoice> export_encoder_;
};

// The one record of the process, created empty on first use.
MediaDiagnostics& media_diagnostics();

}  // namespace vc
