// The compute backends a speech recogniser may run on.
#pragma once

#include <cstdint>

#include "core/json/choice.h"

namespace vc {

enum class AsrBackend : uint8_t { Cpu, Metal, Vulkan, Cuda };

constexpr auto json_choice(ChoiceTag<AsrBackend>) {
  return choice<AsrBackend>("cpu", "metal", "vulkan", "cuda");
}

}  // namespace vc
