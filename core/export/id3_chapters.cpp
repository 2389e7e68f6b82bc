/*
 * Writes chapter marks into an MP3's ID3v2 tag through TagLib. A plain open first catches the
 * system's error, then TagLib opens the file, the old chapter frames are dropped, and one frame
 * per mark is added while its id is collected. The table of contents is built from those ids and
 * added last, before the single save.
 */
#include "core/export/id3_chapters.h"

#include <fcntl.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include <cerrno>

#include "core/base/io_error.h"
#include "core/base/unique_fd.h"

namespace vc {

namespace {

// Byte offsets are not used: players seek by the times.
constexpr unsigned int kNoOffset = 0xFFFFFFFF;

// Ownership passes along: the chapter frame takes the title and the tag takes the chapter frame,
// so nothing is deleted here.
TagLib::ID3v2::Frame* chapter_frame(const ChapterMark& mark, const TagLib::ByteVector& id) {
  auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
  title->setText(TagLib::String(mark.title, TagLib::String::UTF8));
  TagLib::ID3v2::FrameList embedded;
  embedded.append(title);
  return new TagLib::ID3v2::ChapterFrame(id, mark.start_ms, mark.end_ms, kNoOffset, kNoOffset,
                                         embedded);
}

}  // namespace

std::expected<void, Id3Error> write_id3_chapters(const std::filesystem::path& path,
                                                 std::span<const ChapterMark> marks) {
  if (marks.empty()) return {};
  // TagLib falls back to reading alone and never says why; the system's
  // reason is what the user needs.
  if (const UniqueFd probe(::open(path.c_str(), O_RDWR | O_CLOEXEC)); !probe) {
    return std::unexpected(Id3Error{io_error_from_errno("open", path, errno).message});
  }
  TagLib::MPEG::File file(path.c_str(), false);
  if (!file.isOpen() || file.readOnly()) {
    // TagLib gives no cause, so EACCES stands in for it.
    return std::unexpected(Id3Error{io_error_from_errno("open", path, EACCES).message});
  }
  TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
  tag.removeFrames("CTOC");
  tag.removeFrames("CHAP");
  TagLib::ByteVectorList children;
  for (size_t i = 0; i < marks.size(); ++i) {
    // The same id goes into the chapter frame and the table of contents, which finds its chapters
    // by it.
    const TagLib::ByteVector id(("chp" + std::to_string(i)).c_str());
    tag.addFrame(chapter_frame(marks[i], id));
    children.append(id);
  }
  auto* toc = new TagLib::ID3v2::TableOfContentsFrame("toc", children);
  toc->setIsTopLevel(true);
  toc->setIsOrdered(true);
  tag.addFrame(toc);
  // StripNone leaves other kinds of tag in place, and DoNotDuplicate stops TagLib from syncing
  // ID3v1 with ID3v2.
  if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                 TagLib::File::DoNotDuplicate)) {
    return std::unexpected(
        Id3Error{"could not write the ID3 tag of " + file_name_for_message(path)});
  }
  return {};
}

}  // namespace vc
