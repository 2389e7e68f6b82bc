#include "tools/vc-doc/kinds.h"

#include <array>

#include "core/edit/command_json.h"
#include "core/json/node.h"
#include "core/json/values.h"

namespace vc {
namespace {

// "json" is any JSON value read as buffered content: member order and repeated
// keys are kept, numbers re-spelled.
constexpr std::array kKinds{
    DocKind{"json", &rewrite_as<Content>},
    DocKind{"rational", &rewrite_as<Rational>},
    DocKind{"command", &rewrite_as<Command>},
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
