#include "tools/vc-doc/kinds.h"

#include <array>

#include "core/edit/command_json.h"
#include "core/json/node.h"
#include "core/json/values.h"
#include "core/project/caption_style.h"
#include "core/project/edit_state_document.h"
#include "core/project/launcher_summary.h"
#include "core/project/loudness.h"
#include "core/project/render_plan_document.h"
#include "core/project/settings.h"
#include "core/project/timeline_document.h"

namespace vc {
namespace {

// A text that gives no launcher summary is reported as a failure here; the
// store itself never sees one.
std::expected<std::string, JsonError> rewrite_launcher_summary(std::string_view text) {
  auto summary = launcher_summary_from_json_text(text);
  if (!summary) return std::unexpected(json_error("no launcher summary"));
  return serialize_launcher_summary(*summary);
}

// "json" is any JSON value read as buffered content: member order and repeated
// keys are kept, numbers re-spelled.
constexpr std::array kKinds{
    DocKind{"json", &rewrite_as<Content>},
    DocKind{"rational", &rewrite_as<Rational>},
    DocKind{"command", &rewrite_as<Command>},
    DocKind{"fps-clamp", &rewrite_as<FpsClampSetting>},
    DocKind{"burn-in", &rewrite_as<BurnInSetting>},
    DocKind{"cleanup", &rewrite_as<CleanupSetting>},
    DocKind{"room-echo", &rewrite_as<RoomEchoSetting>},
    DocKind{"audio-conformance", &rewrite_as<AudioConformanceSetting>},
    DocKind{"deliverable-mode", &rewrite_as<DeliverableMode>},
    DocKind{"frame-preset", &rewrite_as<FramePreset>},
    DocKind{"project-language", &rewrite_as<ProjectLanguage>},
    DocKind{"loudness-target", &rewrite_as<LoudnessTarget>},
    DocKind{"loudness-setting", &rewrite_as<LoudnessSetting>},
    DocKind{"caption-style", &rewrite_as<CaptionStyle>},
    DocKind{"launcher-summary", &rewrite_launcher_summary},
    DocKind{"render-plan", &rewrite_as<RenderPlan>},
    DocKind{"shadow", &rewrite_as<Shadow>},
    DocKind{"timeline-record", &rewrite_as<TimelineRecord>},
    DocKind{"connected-clip", &rewrite_as<ConnectedClip>},
    DocKind{"edit-state", &rewrite_as<EditState>},
};

}  // namespace

std::span<const DocKind> doc_kinds() {
  return kKinds;
}

const DocKind* find_doc_kind(std::string_view name) {
  for (const DocKind& kind : kKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

}  // namespace vc
