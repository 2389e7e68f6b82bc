// The chapters of an MP3 export as ID3v2 chapter frames, so that podcast
// players can list them and seek to them: one CHAP frame per mark ("chp0",
// "chp1", ...) with the mark's title as its TIT2, then one top-level, ordered
// CTOC frame "toc" listing them all. The file is rewritten in place after the
// encoder has closed it.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "core/export/chapters.h"

namespace vc {

struct Id3Error {
  std::string text;  // "could not open talk.mp3: No such file or directory (os error 2)"
  bool operator==(const Id3Error&) const = default;
};

// Replaces the chapter frames of the file's ID3v2 tag (a tag that is missing
// or does not read is started afresh) and writes it back as ID3v2.4, the other
// frames kept in their order and the audio after the tag untouched. No marks:
// nothing is done and the file is not opened.
[[nodiscard]] std::expected<void, Id3Error> write_id3_chapters(const std::filesystem::path& path,
                                                               std::span<const ChapterMark> marks);

}  // namespace vc
