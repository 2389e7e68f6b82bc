// Commands: the undo log's reader (stored text, keys as written) and the
// request's reader (the value tree) agree on a command without repeated keys,
// and a written command reads back equal.
#include "core/edit/command_json.h"
#include "core/json/node.h"
#include "fuzz/harness.h"

namespace {

bool has_repeated_keys(const vc::Content& node) {
  if (node.is_array()) {
    for (const vc::Content& element : node.elements()) {
      if (has_repeated_keys(element)) return true;
    }
  }
  if (!node.is_object()) return false;
  const auto& members = node.members();
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size(); ++j) {
      if (members[i].key == members[j].key) return true;
    }
    if (has_repeated_keys(members[i].value)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vc::fuzz::check;
  const std::string_view text = vc::fuzz::as_text(data, size);
  auto stored = vc::parse_command_json(text);
  auto content = vc::parse_content(text);
  if (content && !has_repeated_keys(*content)) {
    auto tree = vc::parse_value(text);
    check(tree.has_value(), "the value tree reads what the content reader read");
    auto requested = vc::deserialize_command(*tree);
    check(stored.has_value() == requested.has_value(), "the log and request readers agree");
    if (stored) check(*stored == *requested, "both readers give the same command");
  }
  if (!stored) return 0;
  const std::string written = vc::write_command_json(*stored);
  auto again = vc::parse_command_json(written);
  check(again.has_value() && *again == *stored, "a written command reads back equal");
  check(vc::write_command_json(*again) == written, "a written command rewrites to itself");
  return 0;
}
