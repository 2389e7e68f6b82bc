/*
 * Pins the exact bytes of the frame message, since its reader depends on member order and offsets.
 * One literal header serves as the base: the layout test compares a whole message with it, and the
 * header cases extend it with the optional members. The other tests cover buffer reuse, the
 * stride's upper limit and reading a header back.
 */
#include "core/playback/frame_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vc {
namespace {

// The literal is 150 bytes long, so its length fits the first of the four length bytes and the
// other three are 0.
constexpr std::string_view kTwoByTwo =
    R"({"seq":0,"width":2,"height":2,"stride":8,"format":"rgba8","color_space":"bt709",)"
    R"("range":"full","output_pts_num":0,"output_pts_den":1,"is_opaque":true})";

std::string header_text(const FrameHeader& header) {
  std::string out;
  serialize_frame_header(header, out);
  return out;
}

TEST(FrameMessage, TwoByTwoRgbaIsLengthHeaderThenPixels) {
  std::vector<uint8_t> pixels(16);
  // The values run from 1 to 16, all different and none zero, so shifted, repeated or unwritten
  // pixels would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  const FrameMessage message =
      serialize_frame_message(FrameHeader{.width = 2, .height = 2}, pixels);

  // 4 length bytes, 150 of header and 16 of pixels make 170.
  ASSERT_EQ(message.size, 4 + kTwoByTwo.size() + 16);
  const auto length = static_cast<uint8_t>(kTwoByTwo.size());
  EXPECT_EQ(std::vector<uint8_t>(message.bytes.get(), message.bytes.get() + 4),
            (std::vector<uint8_t>{length, 0, 0, 0}));
  EXPECT_EQ(
      std::string_view(reinterpret_cast<const char*>(message.bytes.get() + 4), kTwoByTwo.size()),
      kTwoByTwo);
  EXPECT_EQ(0, std::memcmp(message.bytes.get() + 4 + kTwoByTwo.size(), pixels.data(), 16));
}

// A pooled message holds the same bytes; the next message gets the buffer the
// dropped one gave back, however its header grew, and a message may outlive
// its pool.
TEST(FrameMessage, PoolHandsOutTheBuffersOfDroppedMessages) {
  // 64 bytes are exactly 4 × 4 RGBA pixels.
  const std::vector<uint8_t> pixels(64, 0x5a);
  const FrameHeader header{.seq = 9, .width = 4, .height = 4};
  FrameBufferPool pool;
  FrameMessage first = serialize_frame_message(header, pixels, pool);
  const FrameMessage plain = serialize_frame_message(header, pixels);
  EXPECT_TRUE(std::ranges::equal(first.view(), plain.view()));
  // Kept only to compare addresses; it is not read through once the message is dropped.
  const uint8_t* buffer = first.bytes.get();
  // The message must be dropped before the next one is requested, or its buffer would still be in
  // use.
  first = {};
  FrameHeader longer = header;
  // Nine more digits here and 14 characters for the seek member make the second message 23 bytes
  // longer, so the returned buffer must have room beyond the first message's size.
  longer.seq = 1'000'000'000;
  longer.seek_seq = 12;
  const FrameMessage second = serialize_frame_message(longer, pixels, pool);
  EXPECT_EQ(second.bytes.get(), buffer);
  EXPECT_TRUE(std::ranges::equal(second.view(), serialize_frame_message(longer, pixels).view()));
  FrameMessage outliving;
  {
    FrameBufferPool gone;
    outliving = serialize_frame_message(header, pixels, gone);
  }
  // The pool was destroyed at the end of the block above, so this reads a buffer that has lost its
  // pool.
  EXPECT_TRUE(std::ranges::equal(outliving.view(), plain.view()));
}

TEST(FrameMessage, HeaderForms) {
  const FrameHeader rgba{.width = 2, .height = 2};
  // The closing brace is cut off so that each case can append its optional members and close the
  // object itself.
  const std::string base(kTwoByTwo.substr(0, kTwoByTwo.size() - 1));
  struct Case {
    FrameHeader header;
    std::string expected;
  };
  FrameHeader captions = rgba;
  captions.burned_captions = true;
  FrameHeader seek = rgba;
  seek.seek_seq = 7;
  // With both members set, the case also fixes their order: seek_seq comes before burned_captions.
  FrameHeader both = seek;
  both.burned_captions = true;
  const Case cases[] = {
      {captions, base + R"(,"burned_captions":true})"},
      {seek, base + R"(,"seek_seq":7})"},
      {both, base + R"(,"seek_seq":7,"burned_captions":true})"},
      {FrameHeader{.seq = 9,
                   .width = 6,
                   .height = 4,
                   .format = FramePixelFormat::Nv12,
                   .color_space = FrameColorSpace::Bt601,
                   .range = FrameColorRange::Limited,
                   .output_pts_num = -1001,
                   .output_pts_den = 30000},
       R"({"seq":9,"width":6,"height":4,"stride":6,"format":"nv12","color_space":"bt601",)"
       R"("range":"limited","output_pts_num":-1001,"output_pts_den":30000,"is_opaque":true})"},
  };
  // Comparing text, not parsed values, makes a change of order or spacing fail as well.
  for (const Case& c : cases) EXPECT_EQ(header_text(c.header), c.expected);
}

TEST(FrameMessage, RgbaStrideSaturatesFromTwoToTheThirty) {
  EXPECT_EQ(frame_stride(FrameHeader{.width = (1u << 30) - 1}), 4'294'967'292u);
  EXPECT_EQ(frame_stride(FrameHeader{.width = 1u << 30}), 4'294'967'295u);
  // Unchecked, this width times 4 would wrap to 3,115,098,112, which looks like a real stride; the
  // expected value is the 32-bit maximum instead.
  EXPECT_EQ(frame_stride(FrameHeader{.width = 4'000'000'000u}), 4'294'967'295u);
  // NV12 takes the width unmultiplied, so the same width stays exact.
  EXPECT_EQ(frame_stride(FrameHeader{.width = 1u << 30, .format = FramePixelFormat::Nv12}),
            1u << 30);
}

// The text also lacks stride and is_opaque, for which the record has no fields, so reading must
// succeed without them.
TEST(FrameMessage, HeaderRecordReadsWhatTheMessageOmits) {
  const auto header = read_json_text<FrameHeader>(
      R"({"seq":3,"width":2,"height":2,"format":"nv12","color_space":"bt709","range":"full",)"
      R"("output_pts_num":1,"output_pts_den":2})");
  // An assertion that ends the test here, because the lines below dereference the result.
  ASSERT_TRUE(header.has_value()) << header.error().text();
  EXPECT_EQ(header->seek_seq, std::nullopt);
  EXPECT_FALSE(header->burned_captions);
}

}  // namespace
}  // namespace vc
