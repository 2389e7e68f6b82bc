// The hardware video interfaces that decoding and encoding may use, and the
// outcome of probing one of them.
#pragma once

#include <cstdint>

#include "core/json/choice.h"

namespace vc {

enum class HwKind : uint8_t { VideoToolbox, NvdecCuvid, IntelQsv, Vulkan, D3d11va, Nvenc, Amf };
enum class CodecOperation : uint8_t { Decode, Encode };
enum class ProbeStatus : uint8_t { Available, Unavailable };
// How decoded frames reach the encoder.
enum class TransferMode : uint8_t { SameApi, CpuRoundtrip, DirectPeer };

constexpr auto json_choice(ChoiceTag<HwKind>) {
  return choice<HwKind>("videoToolbox", "nvdecCuvid", "intelQsv", "vulkan", "d3d11va", "nvenc",
                        "amf");
}
constexpr auto json_choice(ChoiceTag<CodecOperation>) {
  return choice<CodecOperation>("decode", "encode");
}
constexpr auto json_choice(ChoiceTag<ProbeStatus>) {
  return choice<ProbeStatus>("available", "unavailable");
}
constexpr auto json_choice(ChoiceTag<TransferMode>) {
  return choice<TransferMode>("sameApi", "cpuRoundtrip", "directPeer");
}

}  // namespace vc
