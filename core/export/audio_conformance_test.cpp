/*
 * Checks both conformance functions at the edges of their rules: table rates, ties, clamping
 * limits and absent input.
 */
#include "core/export/audio_conformance.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(ConformedSampleRate, PlatformRatesStayMultiplesComeDownOthersGoToTheNearer) {
  struct Case {
    uint32_t source;
    uint32_t target;
  };
  // 46050 is the exact midpoint and goes down, while 46051 goes up. 352800 is a multiple of 44100
  // but has no table row, so distance alone sends it to 48000.
  for (const Case c : {Case{22050, 44100}, Case{8000, 44100}, Case{44100, 44100},
                       Case{48000, 48000}, Case{50000, 48000}, Case{46050, 44100},
                       Case{46051, 48000}, Case{88200, 44100}, Case{176400, 44100},
                       Case{96000, 48000}, Case{192000, 48000}, Case{352800, 48000}}) {
    EXPECT_EQ(conformed_sample_rate(true, c.source), c.target) << c.source;
  }
  EXPECT_EQ(conformed_sample_rate(false, 22050), std::nullopt);
  EXPECT_EQ(conformed_sample_rate(true, std::nullopt), std::nullopt);
}

TEST(ConformedBitRate, ClampedByChannelsElseTheEncodersDefault) {
  // Each range is tried from below and above; mono also from inside. Six channels share the stereo
  // range, and a bit rate of 0 counts as unknown.
  EXPECT_EQ(conformed_bit_rate(true, 64000, 1), 96000);
  EXPECT_EQ(conformed_bit_rate(true, 112000, 1), 112000);
  EXPECT_EQ(conformed_bit_rate(true, 192000, 1), 128000);
  EXPECT_EQ(conformed_bit_rate(true, 64000, 2), 128000);
  EXPECT_EQ(conformed_bit_rate(true, 320000, 2), 256000);
  EXPECT_EQ(conformed_bit_rate(true, 320000, 6), 256000);
  EXPECT_EQ(conformed_bit_rate(true, std::nullopt, 2), std::nullopt);
  EXPECT_EQ(conformed_bit_rate(true, 0, 2), std::nullopt);
  EXPECT_EQ(conformed_bit_rate(false, 64000, 2), std::nullopt);
}

}  // namespace
}  // namespace vc
