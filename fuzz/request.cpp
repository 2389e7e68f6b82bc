// Requests: what decode_ipc_request accepts writes as its canonical text,
// which decodes to the same request and writes the same text again.
#include "core/ipc/request.h"

#include "core/json/node.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vc::fuzz::check;
  auto tree = vc::parse_value(vc::fuzz::as_text(data, size));
  if (!tree) return 0;
  auto request = vc::decode_ipc_request(*tree);
  if (!request) return 0;
  const std::string canonical = vc::ipc_request_text(*request);
  auto canonical_tree = vc::parse_value(canonical);
  check(canonical_tree.has_value(), "the canonical request is JSON");
  auto again = vc::decode_ipc_request(*canonical_tree);
  check(again.has_value() && *again == *request, "the canonical request decodes equal");
  check(vc::ipc_request_text(*again) == canonical, "the canonical request rewrites to itself");
  return 0;
}
