// Which compute backend recognition runs on, read from the ggml device
// registry of the loaded speech library; which one the machine's GPU would
// want; and the once-per-process request that the library prefer Vulkan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/media/hw_accel.h"
#include "core/transcribe/asr_backend.h"

namespace vc {

struct GgmlDevice {
  std::string name;
  std::string description;
  uint8_t kind = 0;  // 0 the CPU, 1 and 2 GPUs; types above 4 are stored as 5
  uint32_t raw_type = 0;
  bool operator==(const GgmlDevice&) const = default;
};

// The devices in the library's order, or the name of the first device
// function that no loaded module exports.
using GgmlDeviceList = std::variant<std::vector<GgmlDevice>, std::string>;

// Looks the functions up (see find_ggml_symbol) and reads the devices.
// `lookup` stands in for find_ggml_symbol.
using SymbolLookup = void* (*)(const char* name);
GgmlDeviceList load_ggml_device_functions(SymbolLookup lookup);

// The list of this process, built on first use (after opening the speech
// library, if it opens) and kept.
const GgmlDeviceList& ggml_device_list();
GgmlDeviceList clone_gpu_device_list();

// The device a wanted backend name picks ("cpu", "metal", a name prefix),
// falling back to the first GPU, then the CPU.
std::optional<GgmlDevice> find_ggml_backend_device(const GgmlDeviceList& list,
                                                   std::string_view wanted);

AsrBackend asr_backend_of(const GgmlDeviceList& list);
// The backend of this process's device list.
AsrBackend detect_asr_backend();

// The speech backend a GPU of that hardware kind wants.
AsrBackend gpu_backend_of_hw_kind(HwKind kind);

// What the machine's first working hardware decoder wants, when
// VELLUMCAST_HWTRANSCRIBE is exactly "1" or "true"; else none.
std::optional<AsrBackend> preferred_gpu_backend();

// The warning printed after a whisper model loads when the GPU wants
// another backend than the one in use; none when nothing differs.
std::optional<std::string> backend_mismatch_line(std::optional<AsrBackend> preferred,
                                                 AsrBackend detected);

// Asks the library to prefer the backend; false when it has no such call.
bool set_gpu_backend_preference(const char* name);

// Once per process, before the first session opens: prefer Vulkan, printing
// the library's lack of the call as one line.
void set_preferred_gpu_backend_once();

inline constexpr std::string_view kGpuPreferenceMissingLine =
    "[transcribe] could not set the CrispASR GPU backend preference ('vulkan'): "
    "crispasr_set_gpu_backend is not exported by the linked library. Falling back to ggml's "
    "automatic choice.";

}  // namespace vc
