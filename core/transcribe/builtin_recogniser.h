// The built-in recogniser: pocketsphinx with the en-us model the system's
// package installs, serving the session calls of the speech library table
// (builtin_speech_library). It breaks the audio into utterances at silence
// and times words in 10 ms frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/media/read_gate.h"

namespace vc {

inline constexpr std::string_view kBuiltinBackendName = "pocketsphinx";

// A decoder word as the transcript shows it: none for the utterance and
// silence marks and fillers ("<s>", "</s>", "<sil>", "[NOISE]", "++…++"),
// an alternative pronunciation's "(2)" suffix dropped.
std::optional<std::string> pocketsphinx_word_text(std::string_view word);

// A raised flag stops the session's recognition after the block it is in;
// the words heard so far are its result.
void set_builtin_session_cancel(void* session, CancelFlag cancel);

}  // namespace vc
