/*
 * Writes chapters into short MP3 files generated with ffmpeg and reads them back. read_tag
 * flattens the tag into strings, so that a single comparison covers ids, times, titles and order.
 * Decoding the audio before and after a write shows that the sound is untouched, and ffprobe
 * serves as a second reader besides TagLib.
 */
#include "core/export/id3_chapters.h"

#include <gtest/gtest.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>

#include <string>
#include <vector>

#include "core/media/media_testing.h"

namespace vc {
namespace {

// What the file's tag holds, read back through TagLib: the frame ids in
// order, each chapter as "chp0 0-1500 Intro", the table of contents as
// "toc top ordered chp0 chp1".
struct TagContents {
  unsigned int version = 0;
  std::vector<std::string> frames;
  std::vector<std::string> chapters;
  std::string toc;
};

std::string text(const TagLib::ByteVector& bytes) {
  return {bytes.data(), bytes.size()};
}

TagContents read_tag(const std::filesystem::path& path) {
  TagLib::MPEG::File file(path.c_str(), false);
  TagContents contents;
  const TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  // TagLib may hand out a tag object for a file that has none on disk, so hasID3v2Tag() decides as
  // well; version then stays 0.
  if (tag == nullptr || !file.hasID3v2Tag()) return contents;
  contents.version = tag->header()->majorVersion();
  for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
    contents.frames.push_back(text(frame->frameID()));
    if (const auto* chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame*>(frame)) {
      const auto& embedded = chapter->embeddedFrameList("TIT2");
      // The number after the times counts the embedded frames, so "chp0 0-2000 1 Title" also
      // proves that the title is the only one.
      std::string line = text(chapter->elementID()) + " " + std::to_string(chapter->startTime()) +
                         "-" + std::to_string(chapter->endTime()) + " " +
                         std::to_string(chapter->embeddedFrameList().size()) + " " +
                         (embedded.isEmpty() ? "" : embedded.front()->toString().to8Bit(true));
      EXPECT_EQ(chapter->startOffset(), 0xFFFFFFFFu);
      EXPECT_EQ(chapter->endOffset(), 0xFFFFFFFFu);
      contents.chapters.push_back(line);
    }
    if (const auto* toc = dynamic_cast<const TagLib::ID3v2::TableOfContentsFrame*>(frame)) {
      contents.toc = text(toc->elementID());
      if (toc->isTopLevel()) contents.toc += " top";
      if (toc->isOrdered()) contents.toc += " ordered";
      for (const auto& child : toc->childElements()) {
        contents.toc += " " + text(child);
      }
      // No expected string has this suffix, so a frame embedded in the table of contents fails the
      // comparison.
      if (!toc->embeddedFrameList().isEmpty()) contents.toc += " +embedded";
    }
  }
  return contents;
}

class WriteId3Chapters : public ::testing::Test {
 protected:
  // The metadata is pasted directly before "-c:a", so a value that is not empty must end in a
  // space.
  std::filesystem::path mp3(const std::string& name, const std::string& metadata = "") {
    return testing::make_media(dir, name,
                               "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 " +
                                   metadata + "-c:a libmp3lame -b:a 64k");
  }
  // Decodes to raw 16-bit samples, which leaves the tag bytes out of the comparison.
  std::string decoded(const std::filesystem::path& file) {
    return testing::run_command("ffmpeg -v error -nostdin -i '" + file.string() + "' -f s16le -")
        .out;
  }
  testing::TempDir dir;
};

TEST_F(WriteId3Chapters, OneMarkIsOneChapterListedByATopLevelOrderedToc) {
  const auto file = mp3("one.mp3");
  const std::string audio = decoded(file);
  ASSERT_TRUE(write_id3_chapters(file, std::vector<ChapterMark>{{"Überblick – 日本", 0, 2000}}));
  const TagContents tag = read_tag(file);
  EXPECT_EQ(tag.version, 4u);
  EXPECT_EQ(tag.chapters, std::vector<std::string>{"chp0 0-2000 1 Überblick – 日本"});
  EXPECT_EQ(tag.toc, "toc top ordered chp0");
  EXPECT_EQ(tag.frames.back(), "CTOC");
  EXPECT_EQ(decoded(file), audio);
  // ffprobe prints seconds where the marks hold milliseconds, so 2000 becomes 2.000000.
  EXPECT_EQ(testing::run_command("ffprobe -v error -show_entries chapter=start_time,end_time:"
                                 "chapter_tags=title -of csv=p=0 '" +
                                 file.string() + "'")
                .out,
            "0.000000,2.000000,Überblick – 日本\n");
}

TEST_F(WriteId3Chapters, ElevenMarksAreNumberedFromZeroInOrder) {
  const auto file = mp3("eleven.mp3");
  std::vector<ChapterMark> marks;
  // Eleven marks reach a two-digit id: the last, with i = 10, runs from 1000 to 1100 ms, and chp10
  // must come after chp9, not after chp1 as sorting by text would put it.
  for (uint32_t i = 0; i < 11; ++i)
    marks.push_back({"Part " + std::to_string(i), i * 100, i * 100 + 100});
  ASSERT_TRUE(write_id3_chapters(file, marks));
  const TagContents tag = read_tag(file);
  ASSERT_EQ(tag.chapters.size(), 11u);
  EXPECT_EQ(tag.chapters[0], "chp0 0-100 1 Part 0");
  EXPECT_EQ(tag.chapters[10], "chp10 1000-1100 1 Part 10");
  EXPECT_EQ(tag.toc, "toc top ordered chp0 chp1 chp2 chp3 chp4 chp5 chp6 chp7 chp8 chp9 chp10");
}

// An earlier export to the same path: its chapters go, the artist stays
// before the new chapters, and a mark of no length is written as it is.
TEST_F(WriteId3Chapters, ATagWithChaptersKeepsItsOtherFramesAndOnlyTheNewChapters) {
  const auto file = mp3("again.mp3", "-metadata artist=Someone ");
  // Three old chapters against two new ones: if the old frames were not removed, the list read
  // back would be longer than two and a stale chp2 would show up in it.
  ASSERT_TRUE(write_id3_chapters(
      file, std::vector<ChapterMark>{
                {"Old one", 0, 700}, {"Old two", 700, 1400}, {"Old three", 1400, 2000}}));
  const std::string audio = decoded(file);
  ASSERT_TRUE(
      write_id3_chapters(file, std::vector<ChapterMark>{{"New", 0, 1500}, {"Empty", 1500, 1500}}));
  const TagContents tag = read_tag(file);
  EXPECT_EQ(tag.chapters,
            (std::vector<std::string>{"chp0 0-1500 1 New", "chp1 1500-1500 1 Empty"}));
  EXPECT_EQ(tag.toc, "toc top ordered chp0 chp1");
  // Collects the frames that are not chapter frames, in tag order. Comparing them with everything
  // before the first CHAP proves that no other frame comes after the chapters; what follows must
  // be the two chapters and then the table of contents.
  std::vector<std::string> kept;
  for (const auto& id : tag.frames) {
    if (id != "CHAP" && id != "CTOC") kept.push_back(id);
  }
  EXPECT_NE(std::ranges::find(kept, "TPE1"), kept.end());
  const auto first_chapter = std::ranges::find(tag.frames, "CHAP");
  EXPECT_EQ(std::vector<std::string>(tag.frames.begin(), first_chapter), kept);
  EXPECT_EQ(std::vector<std::string>(first_chapter, tag.frames.end()),
            (std::vector<std::string>{"CHAP", "CHAP", "CTOC"}));
  EXPECT_EQ(decoded(file), audio);
}

TEST_F(WriteId3Chapters, NoMarksOpenNothingAndAMissingFileIsTheSystemsReason) {
  // The file does not exist, so success here shows that empty marks return before the open.
  EXPECT_TRUE(write_id3_chapters(dir / "none.mp3", {}));
  const auto written = write_id3_chapters(dir / "none.mp3", std::vector<ChapterMark>{{"A", 0, 1}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text,
            "could not open none.mp3: No such file or directory (os error 2)");
  // A failed write must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.mp3"));
}

}  // namespace
}  // namespace vc
