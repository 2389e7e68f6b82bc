// vc-observe's calls over the shell's preferences, the library folder, the
// launcher inputs and the read gate, in the run's own home.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/node.h"
#include "shell/app_state/app_state.h"
#include "shell/plugins/store.h"

namespace vc::observe_tool {

// The call's result as JSON text, or why it was refused.
using TextResult = std::expected<std::string, std::string>;

// None when no call has the name.
std::optional<TextResult> run_app_state_call(std::string_view name, const Value& args);

// The usage lines of these calls.
std::string_view app_state_calls_usage();

// {language, [labels], [count]}: `count` adds labels "k1": "v1" ... to the given ones.
struct LabelsCall {
  std::string language;
  app_state::TextMap labels;
};
std::expected<LabelsCall, std::string> decode_labels_call(const Value& args);

// The arguments with "{home}" standing for the run's folder.
std::expected<Value, std::string> homed_args(const Value& args);

// The preference store of these calls, which the menu calls share; store_text
// starts a new one.
std::shared_ptr<host::Stores> shared_stores();

// Lets every gate still waiting go.
void end_app_state_calls();

}  // namespace vc::observe_tool
