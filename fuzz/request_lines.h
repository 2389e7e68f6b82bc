// Request lines against a fixture project, for the request harness. An input
// is a run of request lines as vc-engine reads them. Each input runs in a
// folder of its own inside the write sandbox (sandbox.h), on a fresh
// copy of the engine cases' fixture project (four words over four seconds of
// a tone), which is opened first; relative paths are taken from that folder,
// and any write outside the sandbox fails, so a mutated path cannot reach the
// rest of the machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vc::fuzz {

// The reply envelope of each request that ran, in order. Every line that
// decodes is first checked to rewrite canonically; every event and envelope
// must write as JSON. Blank lines and lines starting with # are skipped.
// The sandbox is a fresh folder made in $VC_FUZZ_SANDBOX when set, else in
// the temporary folder, and emptied after each input; it stays, empty, when
// the process ends, since the process may write only inside it. Where the sandbox cannot be
// entered, requests are decoded and checked but never run, and this says so once on standard error.
std::vector<std::string> run_request_lines(std::string_view input);

}  // namespace vc::fuzz
