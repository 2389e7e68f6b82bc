// The step an export is in while it reports progress.
#pragma once

#include <cstdint>

#include "core/json/choice.h"

namespace vc {

enum class ExportStage : uint8_t { AudioPrerender, Encoding, Finalizing };

constexpr auto json_choice(ChoiceTag<ExportStage>) {
  return choice<ExportStage>("audioPrerender", "encoding", "finalizing");
}

}  // namespace vc
