// Requests: each line of the input is decoded, checked to rewrite canonically
// and run against a fixture project inside the write sandbox
// (request_lines.h).
#include "fuzz/harness.h"
#include "fuzz/request_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vc::fuzz::run_request_lines(vc::fuzz::as_text(data, size));
  return 0;
}
