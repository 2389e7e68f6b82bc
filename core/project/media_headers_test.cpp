/*
 * Checks the exact header text for tiles and preview frames, and which stored colour values are
 * accepted. The header tests work as a caller does: open an object, add members, close it, then
 * compare the whole string, so member order counts as well as content.
 */
#include "core/project/media_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

TEST(ThumbHeader, WritesTilesWithTheirOffsets) {
  const ThumbTile first{1000000, 966667, 160, 90, 0, 57600};
  std::string tile;
  serialize_thumb_tile(first, tile);
  EXPECT_EQ(
      tile,
      R"({"tMicros":1000000,"ptsMicros":966667,"width":160,"height":90,"offset":0,"len":57600})");

  // The second tile starts where the first one ends, 0 + 57600, and its requested time of -1 shows
  // that the times are signed.
  const std::vector<ThumbTile> tiles{first, {-1, 0, 160, 90, 57600, 57600}};
  std::string header;
  JsonWriter writer(header);
  writer.begin_object();
  serialize_thumb_tiles_member(writer, "tiles", tiles);
  writer.end_object();
  EXPECT_EQ(header, R"({"tiles":[)" + tile +
                        R"(,{"tMicros":-1,"ptsMicros":0,"width":160,"height":90,"offset":57600,)"
                        R"("len":57600}]})");

  // A fresh writer goes with the emptied string. An empty span must still give the key and [].
  header.clear();
  JsonWriter empty(header);
  empty.begin_object();
  serialize_thumb_tiles_member(empty, "tiles", {});
  empty.end_object();
  EXPECT_EQ(header, R"({"tiles":[]})");
}

// Adds the members in the fixed order that the expected texts rely on; std::nullopt for seek_seq
// leaves that member out.
std::string frame_header(uint64_t seq, FramePixelFormat format, FrameColorSpace space,
                         FrameColorRange range, std::optional<uint64_t> seek_seq) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  write_frame_header_member(writer, "seq", seq);
  write_frame_header_member(writer, "format", format);
  write_frame_header_member(writer, "color_space", space);
  write_frame_header_member(writer, "range", range);
  write_optional_frame_header_member(writer, "seek_seq", seek_seq);
  writer.end_object();
  return out;
}

TEST(FrameHeader, WritesItsMembers) {
  EXPECT_EQ(frame_header(7, FramePixelFormat::Nv12, FrameColorSpace::Bt709,
                         FrameColorRange::Limited, std::nullopt),
            R"({"seq":7,"format":"nv12","color_space":"bt709","range":"limited"})");
  // The largest uint64_t must come out with all its digits, and a seek_seq of 0 is present, not
  // absent.
  EXPECT_EQ(frame_header(18446744073709551615u, FramePixelFormat::Rgba8, FrameColorSpace::Srgb,
                         FrameColorRange::Full, 0),
            R"({"seq":18446744073709551615,"format":"rgba8","color_space":"srgb","range":"full",)"
            R"("seek_seq":0})");
  EXPECT_EQ(to_json_text(FrameColorSpace::Bt601), R"("bt601")");
}

// Names are matched with their case, and the object form needs exactly one member whose value is
// null. std::nullopt in a row means refusal.
TEST(SourceColorClassValue, ReadsANameOrItsUnitObject) {
  const struct {
    std::string_view text;
    std::optional<SourceColorClass> expected;
  } cases[] = {
      {R"("hdr")", SourceColorClass::Hdr},
      {R"("bt601")", SourceColorClass::Bt601},
      {R"({"bt709":null})", SourceColorClass::Bt709},
      {R"("HDR")", std::nullopt},
      {R"("")", std::nullopt},
      {R"({"hdr":{}})", std::nullopt},
      {R"({"hdr":1})", std::nullopt},
      {R"({"hdr":null,"bt709":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"srgb":null})", std::nullopt},
      {"709", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {R"(["hdr"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto color = parse_value(c.text);
    // A row whose text does not parse would test the wrong thing, so it ends the test.
    ASSERT_TRUE(color) << c.text;
    auto read = source_color_class_from_value(*color);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.expected) << c.text;
    if (!read) {
      EXPECT_FALSE(read.error().message.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace vc
