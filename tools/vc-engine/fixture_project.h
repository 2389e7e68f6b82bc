// A project with one placed source and its words, made through the store's own
// functions, so that an engine case or a fuzz run can edit words without media
// or a recogniser. The spec is JSON:
//   {"media":"talk.wav","duration_micros":4000000,"has_video":false,
//    "words":[{"text":"Hello","start":{"num":0,"den":1},"end":{"num":1,"den":2},
//              "speaker":0}, ...]}
// The media path is taken from the current folder. The media file is hashed as
// it is; when it does not exist it is written first with its own name as its
// bytes, so that every fixture's source has its own hash.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vc {

// The project at `project_path`, or the failing step's text ("spec: missing
// field `media` at line 1 column 2", or the store's own error).
[[nodiscard]] std::expected<void, std::string> make_fixture_project(
    const std::filesystem::path& project_path, std::string_view spec_json);

}  // namespace vc
