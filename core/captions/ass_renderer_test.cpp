/*
 * Checks the caption renderer against FFmpeg's ass filter and against its own expected edge
 * behaviour. The comparison writes the embedded fonts to a temporary directory, has one ffmpeg
 * command draw each script over gray in RGBA and yuv420p, then burns the same scripts over the
 * same gray and compares byte closeness and the box of changed pixels. The suite's directory is
 * made once before its tests and removed after them. The remaining tests need no ffmpeg: they draw
 * small hand-written scripts to check font families, empty and malformed scripts, clipping, moves
 * and placement.
 */
#include "core/captions/ass_renderer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/captions/ass_script.h"
#include "core/captions/caption_fonts.h"

namespace vc {
namespace {

namespace fs = std::filesystem;

// The size must stay equal to the s=1920x1080 in the ffmpeg command, as the frames are compared
// byte by byte.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// One caption on screen from 0 to 2000 ms, so the frame at time 0, which the tests burn, shows it.
// The phrases matter to the word-by-word preset; without them the caption is written as a plain
// one.
std::string caption_script(const CaptionStyle& style, std::string text,
                           std::vector<std::vector<TimedWord>> phrases = {}) {
  const std::vector<TimedCaption> captions = {
      {.text = std::move(text), .phrases = std::move(phrases), .start_ms = 0, .end_ms = 2000}};
  return write_burn_in_ass_script(
      scale_caption_metrics(kWidth, kHeight, CaptionPlacement::Bottom, style), captions);
}

// The frame FFmpeg's ass filter (libass too) draws with only our ten fonts.
class AssRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = new fs::path(fs::temp_directory_path() /
                        ("ass_renderer_test_" + std::to_string(::getpid())));
    fs::create_directories(*dir_ / "fonts");
    for (const EmbeddedFont& font : embedded_caption_fonts()) {
      std::ofstream(*dir_ / "fonts" / std::string(font.file_name), std::ios::binary)
          .write(reinterpret_cast<const char*>(font.bytes.data()),
                 static_cast<std::streamsize>(font.bytes.size()));
    }
    // A fontconfig file that lists no directories, so that ffmpeg's libass cannot pick up a system
    // font and finds just those in fontsdir.
    std::ofstream(*dir_ / "empty.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
           "<fontconfig></fontconfig>\n";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  // One script's result at 1920 x 1080: 8,294,400 bytes of RGBA and 3,110,400 of yuv420p. The
  // vectors stay empty if the output file could not be read.
  struct Frames {
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> yuv420p;
  };

  // FFmpeg's frames in both pixel formats, before (an empty script) or after the
  // ass filter, for each script, from one run of the command: one start of the
  // command and its libraries rather than one per script.
  static std::vector<Frames> ffmpeg_frames(const std::vector<std::string>& scripts) {
    // Each script takes two copies of the gray source, [aN] for RGBA and [bN] for yuv420p. Eight
    // scripts, for example, give split=16 and the labels a0, b0 up to a7, b7.
    std::string graph = "split=" + std::to_string(2 * scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i) graph += fmt::format("[a{0}][b{0}]", i);
    std::string outputs;
    for (size_t i = 0; i < scripts.size(); ++i) {
      std::string ass;
      // An empty script gets no ass filter, so its outputs are the bare gray background in both
      // formats.
      if (!scripts[i].empty()) {
        const fs::path script = *dir_ / fmt::format("script{}.ass", i);
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before ffmpeg starts.
        std::ofstream(script) << scripts[i];
        ass = ",ass=" + script.string() + ":fontsdir=" + (*dir_ / "fonts").string();
      }
      // The format conversion comes before the filter, so the captions are blended in the pixel
      // format under test and not converted afterwards.
      graph +=
          fmt::format(";[a{0}]format=rgba{1}[rgba{0}];[b{0}]format=yuv420p{1}[yuv420p{0}]", i, ass);
      for (const char* format : {"rgba", "yuv420p"}) {
        outputs += fmt::format(" -map '[{0}{1}]' -frames:v 1 -f rawvideo {2}", format, i,
                               (*dir_ / fmt::format("{}{}.raw", format, i)).string());
      }
    }
    // The graph stands in single quotes because its semicolons and brackets would otherwise mean
    // something to the shell.
    const std::string command = "FONTCONFIG_FILE=" + (*dir_ / "empty.conf").string() +
                                " ffmpeg -v error -y -f lavfi -i color=gray:s=1920x1080 "
                                "-filter_complex '" +
                                graph + "'" + outputs;
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and this function
    // has to return one. The command is printed so that a failure can be repeated by hand.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<Frames> frames;
    for (size_t i = 0; i < scripts.size(); ++i) {
      frames.push_back({read_file(*dir_ / fmt::format("rgba{}.raw", i)),
                        read_file(*dir_ / fmt::format("yuv420p{}.raw", i))});
    }
    return frames;
  }

  static std::vector<uint8_t> read_file(const fs::path& path) {
    // Binary mode keeps raw pixels unaltered. A file that cannot be opened yields an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }

  // Shared by the whole suite: set in SetUpTestSuite, and valid until TearDownTestSuite deletes
  // it.
  static inline fs::path* dir_ = nullptr;
};

// yuv420p to NV12: the chroma planes interleaved.
std::vector<uint8_t> to_nv12(const std::vector<uint8_t>& planar) {
  // The input must be one whole frame: 2,073,600 luma bytes, then 518,400 of U and 518,400 of V.
  // The luma is copied as it is and each U byte is followed by its V byte.
  const size_t luma = size_t{kWidth} * kHeight;
  const size_t quarter = luma / 4;
  std::vector<uint8_t> nv12(planar.begin(), planar.begin() + static_cast<std::ptrdiff_t>(luma));
  for (size_t i = 0; i < quarter; ++i) {
    nv12.push_back(planar[luma + i]);
    nv12.push_back(planar[luma + quarter + i]);
  }
  return nv12;
}

// Inclusive pixel bounds. The defaults are an empty box that the first differing pixel replaces;
// x1 stays below x0 when nothing differs, which is how the test notices a frame without text.
struct Box {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = -1, y1 = -1;
  bool operator==(const Box&) const = default;
};

// The box of luma (or RGBA) pixels that differ from the frame under them.
Box changed_box(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                size_t bytes_per_pixel) {
  Box box;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // With 4 bytes per pixel this walks an RGBA frame. With 1 it walks the luma plane at the
      // start of an NV12 frame and never reaches the chroma behind it.
      const size_t i = (size_t{y} * kWidth + x) * bytes_per_pixel;
      if (!std::equal(before.begin() + static_cast<std::ptrdiff_t>(i),
                      before.begin() + static_cast<std::ptrdiff_t>(i + bytes_per_pixel),
                      after.begin() + static_cast<std::ptrdiff_t>(i))) {
        box = {std::min<int64_t>(box.x0, x), std::min<int64_t>(box.y0, y),
               std::max<int64_t>(box.x1, x), std::max<int64_t>(box.y1, y)};
      }
    }
  }
  return box;
}

// Share of the bytes within 3 levels.
double close_share(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t close = 0;
  // The second frame must be at least as long as the first, whose size alone bounds the loop.
  for (size_t i = 0; i < a.size(); ++i) close += std::abs(int{a[i]} - int{b[i]}) <= 3;
  return double(close) / double(a.size());
}

// Two empty boxes also count as near, so this alone does not prove that something was drawn.
void expect_near_box(const Box& ours, const Box& theirs) {
  // the same box of changed pixels, give or take an antialiased edge pixel
  EXPECT_NEAR(double(ours.x0), double(theirs.x0), 2);
  EXPECT_NEAR(double(ours.y0), double(theirs.y0), 2);
  EXPECT_NEAR(double(ours.x1), double(theirs.x1), 2);
  EXPECT_NEAR(double(ours.y1), double(theirs.y1), 2);
}

// Each case is judged in two ways because one is not enough. One percent of an RGBA frame is
// 82,944 bytes, or 20,736 whole pixels, so a short caption could be missing and still leave 99
// percent of the bytes close. The box of changed pixels catches that, and text in the wrong place
// as well.
TEST_F(AssRendererTest, DrawsAsFfmpegsAssFilterDoes) {
  struct Case {
    const char* name;
    std::string script;
  };
  // Having no background, the overlay keeps its own look instead of the box one. The id names its
  // style C3 in the script, and the lane becomes the event's layer.
  TextOverlayEvent title{.id = 3,
                         .text = "Title",
                         .start_ms = 0,
                         .end_ms = 2000,
                         .lane = 1,
                         .frame = {5000, 5000, 1000},
                         .style = {.look = CaptionPreset::Classic,
                                   .font = TextFont::Bold,
                                   .text_color = {255, 220, 0, 255},
                                   .background = std::nullopt}};
  const std::vector<TextOverlayEvent> overlays = {title};
  const std::vector<Case> cases = {
      {"classic", caption_script({}, "Hello there, world")},
      {"box", caption_script({.preset = CaptionPreset::Box, .box_fill = BoxFill::White}, "Boxed")},
      {"word by word", caption_script({.preset = CaptionPreset::WordByWord}, "one two",
                                      {{{"one", 0, 500}, {"two", 500, 900}}})},
      {"Arabic", caption_script({}, "\u0645\u0631\u062D\u0628\u0627")},
      {"Greek", caption_script({.preset = CaptionPreset::Minimal}, "\u039A\u03B1\u03BB\u03B7")},
      {"emoji", caption_script({}, "\U0001F600 \u2764")},
      {"overlay", write_text_overlay_ass_script(kWidth, kHeight, overlays)},
  };
  // The empty script comes first, so frames[0] is the background and the frame of case i is
  // frames[i + 1].
  std::vector<std::string> scripts = {""};
  for (const Case& c : cases) scripts.push_back(c.script);
  const std::vector<Frames> frames = ffmpeg_frames(scripts);
  ASSERT_EQ(frames.size(), cases.size() + 1);
  const std::vector<uint8_t>& gray_rgba = frames[0].rgba;
  const std::vector<uint8_t> gray_nv12 = to_nv12(frames[0].yuv420p);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto renderer = open_ass_renderer(kWidth, kHeight, c.script);
    ASSERT_TRUE(renderer) << renderer.error();
    const Frames& theirs = frames[i + 1];
    const std::vector<uint8_t>& theirs_rgba = theirs.rgba;
    // Our burn starts from ffmpeg's own gray frame, so any difference comes from the captions and
    // not from how the background was made.
    std::vector<uint8_t> ours_rgba = gray_rgba;
    burn_captions_into_rgba(*renderer, ours_rgba, 0);
    ASSERT_EQ(ours_rgba.size(), theirs_rgba.size());
    EXPECT_GE(close_share(ours_rgba, theirs_rgba), 0.99);
    const Box box = changed_box(gray_rgba, ours_rgba, 4);
    // Fails when nothing was drawn, as the empty box has x1 = -1 and x0 = INT64_MAX.
    EXPECT_GT(box.x1, box.x0);
    expect_near_box(box, changed_box(gray_rgba, theirs_rgba, 4));

    const std::vector<uint8_t> theirs_nv12 = to_nv12(theirs.yuv420p);
    std::vector<uint8_t> ours_nv12 = gray_nv12;
    // The same renderer draws time 0 a second time, now into NV12, so this also covers rendering
    // an unchanged frame again.
    burn_captions_into_nv12(*renderer, ours_nv12, 0);
    EXPECT_GE(close_share(ours_nv12, theirs_nv12), 0.99);
    expect_near_box(changed_box(gray_nv12, ours_nv12, 1), changed_box(gray_nv12, theirs_nv12, 1));
  }
}

// The RGBA frame of a one-event script at time 0 over black.
std::vector<uint8_t> draw(const std::string& font, const std::string& text) {
  // PlayRes equals the frame's 200 x 100, so script units are pixels. The text goes in as it is,
  // so override tags in it would take effect.
  const std::string script =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 200\nPlayResY: 100\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour\nStyle: S," +
      font + ",40,&H00FFFFFF\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n" +
      "Dialogue: 0,0:00:00.00,0:00:01.00,S," + text + "\n";
  auto renderer = open_ass_renderer(200, 100, script);
  EXPECT_TRUE(renderer);
  std::vector<uint8_t> frame(200 * 100 * 4, 0);
  // If the script did not open, the frame stays black and the caller's comparison with a blank one
  // fails too.
  if (renderer) burn_captions_into_rgba(*renderer, frame, 0);
  return frame;
}

TEST(AssRenderer, EveryFamilyNameDrawsItsGlyphs) {
  struct Case {
    const char* family;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"Montserrat", "Ag"},
      {"Montserrat SemiBold", "Ag"},
      {"Montserrat Medium", "Ag"},
      {"Noto Sans Arabic", "\u0645\u0631"},
      {"Noto Sans Arabic SemBd", "\u0645\u0631"},
      {"Noto Sans Arabic Med", "\u0645\u0631"},
      {"Noto Sans", "\u03B1\u03B2"},
      {"Noto Sans SemiBold", "\u03B1\u03B2"},
      {"Noto Sans Medium", "\u03B1\u03B2"},
      {"Noto Emoji", "\U0001F600"},
  };
  // All zeros, the same state draw() starts from, so an equal result means that no glyph was
  // drawn.
  const std::vector<uint8_t> blank(200 * 100 * 4, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const std::vector<uint8_t> drawn = draw(c.family, c.text);
    EXPECT_NE(drawn, blank);
    // A family of its own, not the default drawn in its place (the Montserrat
    // weights differ from each other too).
    if (std::string_view(c.family) != "Montserrat") {
      // A name that libass could not find would be drawn in the default family and give the very
      // frame that Montserrat gives, so a difference shows that the name was matched.
      EXPECT_NE(drawn, draw("Montserrat", c.text));
    }
  }
  // an installed system family is never consulted: the default draws instead
  EXPECT_EQ(draw("DejaVu Sans", "Ag"), draw("Montserrat", "Ag"));
}

TEST(AssRenderer, EdgeCases) {
  const std::vector<TimedCaption> none;
  const CaptionLayout layout =
      scale_caption_metrics(64, 32, CaptionPlacement::Bottom, CaptionStyle{});
  // A script with a style but no events is valid: it opens, and rendering it gives no images.
  auto empty = open_ass_renderer(64, 32, write_burn_in_ass_script(layout, none));
  ASSERT_TRUE(empty);
  // 3072 bytes of NV12, filled with a value other than zero so that a stray write of black would
  // show.
  std::vector<uint8_t> frame(64 * 32 * 3 / 2, 77);
  const std::vector<uint8_t> before = frame;
  burn_captions_into_nv12(*empty, frame, 0);
  EXPECT_EQ(frame, before);

  // Text without any ASS section has to fail at parsing, after the library and renderer were
  // already made.
  const auto garbage = open_ass_renderer(64, 32, "\x01\x02 not a script {{{");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "ass_read_memory rejected the script");

  // an event placed mostly off the frame is clipped, not dropped
  const std::string off =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 64\nPlayResY: 32\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour\nStyle: S,Montserrat,30,&H00FFFFFF\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Text\n"
      "Dialogue: 0,0:00:00.00,0:00:01.00,S,{\\an7\\pos(-20,-10)}WWWW\n";
  // The tags put the text's top-left corner at (-20, -10), so its first columns and rows fall
  // outside the canvas and the blend has to cut them off.
  auto renderer = open_ass_renderer(64, 32, off);
  ASSERT_TRUE(renderer);
  std::vector<uint8_t> rgba(64 * 32 * 4, 0);
  burn_captions_into_rgba(*renderer, rgba, 0);
  EXPECT_NE(rgba, std::vector<uint8_t>(64 * 32 * 4, 0));

  // moved, the renderer still draws; the moved-from one releases nothing twice
  AssRenderer moved = std::move(*renderer);
  // A fresh black frame, so that equality with the first burn shows the moved renderer draws
  // exactly the same.
  std::vector<uint8_t> again(64 * 32 * 4, 0);
  burn_captions_into_rgba(moved, again, 0);
  EXPECT_EQ(again, rgba);

  // placed inside a larger frame at (10, 5)
  std::vector<uint8_t> larger(100 * 50 * 4, 0);
  // The 64 x 32 canvas at (10, 5) ends at (74, 37), inside the 100 x 50 frame, so none of it is
  // clipped.
  blend_caption_images(moved, larger, 100, 50, 10, 5, 0);
  // Row y of the canvas must appear in row y + 5 of the larger frame from column 10 on; row 0
  // begins at pixel 510, byte 2040. Both frames started black, so the bytes can be compared
  // directly.
  for (uint32_t y = 0; y < 32; ++y) {
    EXPECT_TRUE(std::equal(rgba.begin() + y * 64 * 4, rgba.begin() + (y + 1) * 64 * 4,
                           larger.begin() + ((y + 5) * 100 + 10) * 4))
        << y;
  }
}

}  // namespace
}  // namespace vc
