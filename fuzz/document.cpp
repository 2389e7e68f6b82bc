// Documents: every vc-doc kind on both of its roads; a rewritten text
// rewrites to itself. The input is the kind's name, a newline and the text.
#include <algorithm>

#include "fuzz/harness.h"
#include "tools/vc-doc/kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vc::fuzz::check;
  const std::string_view input = vc::fuzz::as_text(data, size);
  const size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const auto kinds = vc::doc_kinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const vc::DocKind& k) {
    return k.name == input.substr(0, newline);
  });
  if (kind == kinds.end()) return 0;
  const std::string_view text = input.substr(newline + 1);
  for (const vc::DocRewrite rewrite : {kind->rewrite, kind->rewrite_value}) {
    if (rewrite == nullptr) continue;
    auto written = rewrite(text);
    if (!written) continue;
    auto again = rewrite(*written);
    check(again.has_value() && *again == *written, "a rewritten document rewrites to itself");
  }
  return 0;
}
