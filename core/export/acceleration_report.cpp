/*
 * Turns a snapshot of what decoding, scaling and export last used, the ggml devices and two
 * environment variables into one status row per stage. build_acceleration_report gathers the
 * snapshot and acceleration_rows runs a fixed table of row functions over it. The decode, scale
 * and encode rows rest on the last run and are unknown until there is one. The transcription and
 * diarization rows are worked out from devices and settings, and the last three state fixed design
 * choices.
 */
#include "core/export/acceleration_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <span>

#include "core/base/env.h"
#include "core/export/device_lines.h"
#include "core/media/encoder_choice.h"

namespace vc {

namespace {

using Evidence = AccelerationEvidence;

// Used both for the device lookup and in the row's detail text, so the report names the backend
// that was really looked up.
constexpr std::string_view kRequestedBackend = "vulkan";
// Indexed by GgmlDevice::kind, so the order must agree with the constants below: kGpu is 1 and
// names "Gpu", kAccel is 3 and names "Accel".
constexpr std::string_view kDeviceKindNames[] = {"Cpu", "Gpu", "IGpu", "Accel", "Meta"};
constexpr uint8_t kGpu = 1;
constexpr uint8_t kIGpu = 2;
constexpr uint8_t kAccel = 3;

// Integrated GPUs count as GPUs throughout the report.
bool is_gpu(const GgmlDevice& device) {
  return device.kind == kGpu || device.kind == kIGpu;
}

// A kind past the end of the name table is shown as the device's raw type number, so an unfamiliar
// device still appears in the detail text.
std::string kind_text(const GgmlDevice& device) {
  if (device.kind < std::size(kDeviceKindNames)) return std::string(kDeviceKindNames[device.kind]);
  return std::to_string(device.raw_type);
}

// Rows 1 and 3: what the last decode or scale set-up used.
AccelerationRow backend_row(std::string_view subsystem, const std::optional<BackendUse>& slot,
                            std::string_view nothing_yet) {
  AccelerationRow row{.subsystem = std::string(subsystem)};
  // An empty slot means the stage has not run, which is known from looking now; a filled one is
  // evidence from the last run.
  if (!slot) {
    row.status = AccelerationUnknown{std::string(nothing_yet)};
    row.evidence = Evidence::ProbedNow;
  } else if (const auto* hardware = std::get_if<HardwareUse>(&*slot)) {
    row.status = Accelerated{hardware->description};
    row.evidence = Evidence::LastRun;
  } else {
    // std::get throws on any other alternative, so a further kind of BackendUse would need its own
    // branch before this one.
    row.status = CpuFallback{std::get<SoftwareUse>(*slot).reason};
    row.evidence = Evidence::LastRun;
  }
  return row;
}

AccelerationRow decode_row(const AccelerationInputs& in) {
  return backend_row("videoDecode", in.decode, "nothing has been decoded yet in this session");
}

AccelerationRow scale_row(const AccelerationInputs& in) {
  return backend_row("videoScale", in.scale, "nothing has been scaled yet in this session");
}

// libx264 stands where the other platform has its OS encoder.
AccelerationRow encode_row(const AccelerationInputs& in) {
  AccelerationRow row{.subsystem = "videoEncode"};
  if (!in.encoder) {
    row.status = AccelerationUnknown{"nothing has been exported yet in this session"};
    row.evidence = Evidence::ProbedNow;
    return row;
  }
  const EncoderChoice& choice = *in.encoder;
  std::string backend;
  // Tested before the name, because a fallback may also end at the software encoder; the last
  // branch would then wrongly say that the probe found no vendor encoder.
  if (choice.fell_back) {
    backend = fmt::format("{} — the OS encoder; the probe-selected vendor encoder could not open",
                          choice.name);
  } else if (choice.name != kSoftwareH264Encoder) {
    backend = fmt::format("{} — the probe-selected vendor encoder", choice.name);
  } else {
    backend = fmt::format("{} — the OS encoder; the probe found no vendor encoder", choice.name);
  }
  // All three cases report Accelerated, the software encoder included; the backend text is what
  // tells them apart.
  row.status = Accelerated{std::move(backend)};
  row.evidence = Evidence::LastRun;
  return row;
}

// Judges the device the lookup picks, not the best one present. Both parameters must describe the
// same registry: devices is the vector held inside list.
AccelerationStatus transcription_status(const std::vector<GgmlDevice>& devices,
                                        const GgmlDeviceList& list) {
  const std::optional<GgmlDevice> picked = find_ggml_backend_device(list, kRequestedBackend);
  if (!picked) return AccelerationUnknown{"the ggml device registry is empty"};
  if (is_gpu(*picked)) return Accelerated{picked->name};
  if (picked->kind == kAccel) return CpuWithBlas{picked->description};
  // Reached only when the pick is neither a GPU nor an accelerator device. The two reasons
  // separate a GPU that was passed over from a machine that has none registered.
  if (std::ranges::any_of(devices, is_gpu)) {
    return CpuFallback{"a GPU device is registered but the backend preference did not select it"};
  }
  return CpuFallback{"ggml registered no GPU device on this machine"};
}

AccelerationRow transcription_row(const AccelerationInputs& in) {
  AccelerationRow row{.subsystem = "transcription", .evidence = Evidence::ProbedNow};
  // in.devices must be set by the caller: the failure branch dereferences it to quote the error
  // text held in place of the device vector.
  const auto* devices = std::get_if<std::vector<GgmlDevice>>(in.devices);
  if (devices == nullptr) {
    row.status = AccelerationUnknown{fmt::format("could not read the ggml device registry: {}",
                                                 std::get<std::string>(*in.devices))};
    return row;
  }
  row.status = transcription_status(*devices, *in.devices);
  // Filled in whatever the status is, so a fallback can be checked against the devices listed.
  row.detail = fmt::format(
      "requested {}; devices: {}", kRequestedBackend,
      fmt::join(describe_devices(std::span<const GgmlDevice>(*devices), kind_text), ", "));
  return row;
}

AccelerationRow diarization_row(const AccelerationInputs& in) {
  AccelerationRow row{.subsystem = "diarization", .evidence = Evidence::ProbedNow};
  // Unset, empty and exactly "0" leave the GPU embedder off; any other text, even "false", turns
  // it on. This comes first because the opt-in settles the row without consulting the devices.
  if (in.wespeaker_gpu && !in.wespeaker_gpu->empty() && *in.wespeaker_gpu != "0") {
    row.status = Accelerated{"GPU (CRISPASR_WESPEAKER_GPU)"};
    // Replaces ProbedNow, since this answer comes from a setting and not from the device list.
    row.evidence = Evidence::BuildConfig;
    row.detail =
        "opt-in via CRISPASR_WESPEAKER_GPU; upstream reports this reaches CPU parity rather than "
        "beating it, and it forces a single embedder worker";
    return row;
  }
  const auto* devices = std::get_if<std::vector<GgmlDevice>>(in.devices);
  // Points into the caller's device vector; the description is copied into the row before the
  // function returns.
  const GgmlDevice* accel = nullptr;
  if (devices != nullptr) {
    const auto found = std::ranges::find(*devices, kAccel, &GgmlDevice::kind);
    if (found != devices->end()) accel = &*found;
  }
  if (accel == nullptr) {
    row.status = CpuFallback{
        "no BLAS device is registered (ggml enables BLAS only on Apple) and the GPU embedder is "
        "opt-in via CRISPASR_WESPEAKER_GPU"};
  } else if (in.wespeaker_conv == "direct") {
    row.status = CpuFallback{
        "CRISPASR_WESPEAKER_CONV=direct disables the im2col path, so the BLAS backend is never "
        "reached"};
  } else {
    row.status = CpuWithBlas{accel->description};
    row.detail =
        "im2col conv (the v0.8.30 default) routes convolutions through the BLAS backend; upstream "
        "measured ~1.6x over the direct-conv path";
  }
  return row;
}

// Cleanup here is a classical noise suppressor, not a network.
AccelerationRow cleanup_row(const AccelerationInputs&) {
  return {"audioCleanup",
          CpuByDesign{"audio cleanup uses a classical spectral noise suppressor on the CPU; this "
                      "build ships no neural model"},
          Evidence::BuildConfig, std::nullopt};
}

AccelerationRow framing_row(const AccelerationInputs&) {
  return {"autoFraming",
          CpuByDesign{"ADR-032 requires CPU inference so crop positions stay identical across "
                      "platforms"},
          Evidence::BuildConfig, std::nullopt};
}

AccelerationRow burn_in_row(const AccelerationInputs&) {
  return {"captionBurnIn",
          CpuByDesign{"libass rasterises on the CPU and the frame blend is scalar CPU code; "
                      "ADR-031 uses no GPU filter"},
          Evidence::BuildConfig, std::nullopt};
}

using RowRule = AccelerationRow (*)(const AccelerationInputs&);
// The order here is the order of the report, which the header promises to callers. A new stage
// needs its function in this table to appear at all.
constexpr RowRule kRows[] = {decode_row,      encode_row,  scale_row,   transcription_row,
                             diarization_row, cleanup_row, framing_row, burn_in_row};

// Copies the value so the inputs own their text, and keeps an unset variable distinct from one set
// to empty.
std::optional<std::string> env_text(const char* name) {
  const std::optional<std::string_view> value = env_value(name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

// Takes everything through its argument, so rows can be produced for chosen inputs without
// touching the process's diagnostics or environment.
std::vector<AccelerationRow> acceleration_rows(const AccelerationInputs& inputs) {
  std::vector<AccelerationRow> rows;
  rows.reserve(std::size(kRows));
  for (const RowRule rule : kRows) rows.push_back(rule(inputs));
  return rows;
}

std::vector<AccelerationRow> build_acceleration_report() {
  const MediaDiagnostics& diagnostics = media_diagnostics();
  AccelerationInputs inputs;
  inputs.decode = diagnostics.last_decode_backend();
  inputs.encoder = diagnostics.export_encoder_choice();
  inputs.scale = diagnostics.last_scale_backend();
  // Only the address is kept, so the list has to outlive the call below; the rows hold their own
  // strings.
  inputs.devices = &ggml_device_list();
  inputs.wespeaker_gpu = env_text("CRISPASR_WESPEAKER_GPU");
  inputs.wespeaker_conv = env_text("CRISPASR_WESPEAKER_CONV");
  return acceleration_rows(inputs);
}

}  // namespace vc
