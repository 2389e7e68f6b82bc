/*
 * Finds out which compute backend speech recognition runs on by reading the ggml device registry
 * through functions looked up by name at run time. load_ggml_device_functions turns the registry
 * into a list, ggml_device_list keeps one for the process, and asr_backend_of picks a device from
 * it and names its backend. A separate path maps the hardware decoder found by probing to the
 * backend its GPU wants, so that backend_mismatch_line can compare the two. The Vulkan preference
 * is requested at most once, and a library without that call only causes a printed line.
 */
#include "core/transcribe/backend_selection.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <mutex>

#include "core/base/env.h"
#include "core/json/choice.h"
#include "core/media/hw_probe.h"
#include "core/transcribe/speech_abi.h"
#include "core/transcribe/speech_library.h"

namespace vc {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // Only text is lowered, so prefix must already be in lower case.
  return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == prefix;
}

// One pointer for each call in VC_GGML_CALLS, null until the loader binds it.
struct GgmlFunctions {
#define VC_GGML_MEMBER(name, result, params) speech_abi::name##_fn name = nullptr;
  VC_GGML_CALLS(VC_GGML_MEMBER)
#undef VC_GGML_MEMBER
};

std::string text_or_empty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// Null means the list holds the name of a missing function instead of devices.
const std::vector<GgmlDevice>* devices_of(const GgmlDeviceList& list) {
  return std::get_if<std::vector<GgmlDevice>>(&list);
}

// The result points into devices, so it is valid only while that vector lives unchanged.
const GgmlDevice* first_of_kind(const std::vector<GgmlDevice>& devices, uint8_t kind) {
  for (const GgmlDevice& device : devices) {
    if (device.kind == kind) return &device;
  }
  return nullptr;
}

// The backend each hardware kind's GPU wants, in HwKind order: VideoToolbox,
// NVDEC, Quick Sync, Vulkan, the D3D11VA slot, NVENC, AMF.
constexpr std::array<AsrBackend, 7> kBackendOfHwKind = {
    AsrBackend::Metal,  AsrBackend::Cuda, AsrBackend::Vulkan, AsrBackend::Vulkan,
    AsrBackend::Vulkan, AsrBackend::Cuda, AsrBackend::Vulkan};

}  // namespace

// Binds each call through lookup and returns from inside the macro with the first name not found,
// so the registry is never read through a null pointer. crispasr_set_gpu_backend is exempt:
// set_gpu_backend_preference looks it up itself, and a library without it can still list its
// devices.
GgmlDeviceList load_ggml_device_functions(SymbolLookup lookup) {
  GgmlFunctions functions;
#define VC_GGML_BIND(name, result, params)                                   \
  if (std::string_view(#name) != "crispasr_set_gpu_backend") {               \
    functions.name = reinterpret_cast<speech_abi::name##_fn>(lookup(#name)); \
    if (functions.name == nullptr) return std::string(#name);                \
  }
  VC_GGML_CALLS(VC_GGML_BIND)
#undef VC_GGML_BIND
  std::vector<GgmlDevice> devices;
  const size_t count = functions.ggml_backend_dev_count();
  for (size_t index = 0; index < count; ++index) {
    void* device = functions.ggml_backend_dev_get(index);
    if (device == nullptr) continue;
    const uint32_t raw_type = functions.ggml_backend_dev_type(device);
    // Types above 4 fold into kind 5 while raw_type keeps the original: type 7 gives kind 5 and
    // raw_type 7.
    devices.push_back(GgmlDevice{text_or_empty(functions.ggml_backend_dev_name(device)),
                                 text_or_empty(functions.ggml_backend_dev_description(device)),
                                 static_cast<uint8_t>(raw_type > 4 ? 5 : raw_type), raw_type});
  }
  return devices;
}

const GgmlDeviceList& ggml_device_list() {
  // The local static is initialised once even when several threads call, and the outcome is final:
  // a missing-function result is kept too and not retried.
  static const GgmlDeviceList list = [] {
    // The library's own module must be loaded for its functions to be found,
    // as it would be had the program been linked against it.
    (void)external_speech_library();
    return load_ggml_device_functions(find_ggml_symbol);
  }();
  return list;
}

GgmlDeviceList clone_gpu_device_list() {
  return ggml_device_list();
}

std::optional<GgmlDevice> find_ggml_backend_device(const GgmlDeviceList& list,
                                                   std::string_view wanted) {
  const std::vector<GgmlDevice>* devices = devices_of(list);
  if (devices == nullptr) return std::nullopt;
  std::string name = lowered(trimmed(wanted));
  // A CPU request never ends on a GPU: with no device of kind 0 the answer is none, without the
  // fallback below.
  if (name == "c" || name == "cp" || name == "cpu") {
    const GgmlDevice* cpu = first_of_kind(*devices, 0);
    return cpu != nullptr ? std::optional(*cpu) : std::nullopt;
  }
  // Devices are matched by the start of their name, so these spellings become the mtl that a name
  // such as MTL0 begins with.
  if (name == "met" || name == "meta" || name == "metal") name = "mtl";
  if (!name.empty()) {
    for (const GgmlDevice& device : *devices) {
      if ((device.kind == 1 || device.kind == 2) && starts_with_ignoring_case(device.name, name)) {
        return device;
      }
    }
  }
  // Reached for an empty name as well as an unmatched one.
  for (const uint8_t kind : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    if (const GgmlDevice* device = first_of_kind(*devices, kind)) return *device;
  }
  return std::nullopt;
}

AsrBackend asr_backend_of(const GgmlDeviceList& list) {
  // Asking for vulkan still returns another GPU when no Vulkan device exists, so the name of the
  // device that came back decides. A lone GPU called CUDA0 gives Cuda, and a GPU with an
  // unrecognised name counts as Vulkan.
  const std::optional<GgmlDevice> device = find_ggml_backend_device(list, "vulkan");
  if (!device || (device->kind != 1 && device->kind != 2)) return AsrBackend::Cpu;
  if (starts_with_ignoring_case(device->name, "mtl") ||
      starts_with_ignoring_case(device->name, "metal")) {
    return AsrBackend::Metal;
  }
  if (starts_with_ignoring_case(device->name, "cuda")) return AsrBackend::Cuda;
  return AsrBackend::Vulkan;
}

AsrBackend detect_asr_backend() {
  return asr_backend_of(ggml_device_list());
}

AsrBackend gpu_backend_of_hw_kind(HwKind kind) {
  return kBackendOfHwKind[static_cast<size_t>(kind)];
}

std::optional<AsrBackend> preferred_gpu_backend() {
  if (!env_switch("VELLUMCAST_HWTRANSCRIBE", kOnForOneOrTrue)) return std::nullopt;
  // The hardware is probed only once the switch is found to be on.
  const HwProbeReport report = probe_hardware_codecs();
  if (!report.decode_kind) return std::nullopt;
  return gpu_backend_of_hw_kind(*report.decode_kind);
}

std::optional<std::string> backend_mismatch_line(std::optional<AsrBackend> preferred,
                                                 AsrBackend detected) {
  // Having no preference counts as no mismatch.
  if (!preferred || *preferred == detected) return std::nullopt;
  return fmt::format(
      "[transcribe] host GPU wants the {} ggml backend but this build runs on {}; the library "
      "could select that backend when a session is opened",
      JsonCodec<AsrBackend>::name(*preferred), JsonCodec<AsrBackend>::name(detected));
}

bool set_gpu_backend_preference(const char* name) {
  const auto set = reinterpret_cast<speech_abi::crispasr_set_gpu_backend_fn>(
      find_ggml_symbol("crispasr_set_gpu_backend"));
  if (set == nullptr) return false;
  set(name);
  return true;
}

void set_preferred_gpu_backend_once() {
  static std::once_flag once;
  // The attempt counts even when the call is missing, so the line is printed at most once.
  std::call_once(once, [] {
    if (!set_gpu_backend_preference("vulkan")) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(kGpuPreferenceMissingLine.size()),
                   kGpuPreferenceMissingLine.data());
    }
  });
}

}  // namespace vc
