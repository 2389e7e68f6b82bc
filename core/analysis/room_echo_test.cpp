/*
 * Checks the room-echo estimate from its parts up to whole rooms. Hand-built level series, whose
 * decay times follow from their slopes, go through find_decays, and lists of decay times go
 * through room_echo_reading. The collector is checked for its bands and its step. The last test
 * sends one synthetic signal down both the buffer path and the analysis path and holds each result
 * to the known RT60 and to the other.
 */
#include "core/analysis/room_echo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/analysis/room_testing.h"

namespace vc {
namespace {

constexpr double kFloorDb = -80;

// 40 steps at the floor, then a sound falling from 0 dB by `fall_db` a step
// down to the floor, or back up to 0 dB for good after `rise_after` steps.
void append_decay(std::vector<double>& levels, double fall_db,
                  size_t rise_after = std::numeric_limits<size_t>::max()) {
  levels.insert(levels.end(), 40, kFloorDb);
  // At 6 dB a step this gives 14 levels, 0 to -78 dB, since step 14 would be -84 dB. Without a
  // rise, a fall_db of 0 would never end the loop.
  for (size_t step = 0; - fall_db * static_cast<double>(step) > kFloorDb; ++step) {
    // The rise takes the place of this step's level: with rise_after 13 and 6 dB a step, steps 0
    // to 12 are kept and the level jumps from -72 dB to 0 dB.
    if (step == rise_after) {
      levels.insert(levels.end(), 60, 0.0);
      return;
    }
    levels.push_back(-fall_db * static_cast<double>(step));
  }
}

std::vector<double> decay_series(double fall_db,
                                 size_t rise_after = std::numeric_limits<size_t>::max()) {
  std::vector<double> levels;
  append_decay(levels, fall_db, rise_after);
  levels.insert(levels.end(), 40, kFloorDb);
  return levels;
}

TEST(FindDecays, AcceptsOnlyCleanDecays) {
  // A fall of f dB a step is an RT60 of 60 × 0.005 / f seconds.
  std::vector<double> noise(400);
  // The fixed seed makes the noise repeatable. Its levels lie in [-20, -14) dB, so no drop reaches
  // 6 dB.
  std::mt19937 random(7);
  for (double& level : noise) level = -20 + 6 * std::generate_canonical<double, 53>(random);
  // Two floor levels and 14 falling ones make exactly the 16 levels that find_decays needs; the
  // case without the last one is one short.
  std::vector<double> sixteen = {kFloorDb, kFloorDb};
  for (int step = 0; step < 14; ++step) sixteen.push_back(-6.0 * step);
  struct Case {
    std::string name;
    std::vector<double> levels;
    std::vector<double> rt60s;
  };
  // At 6 dB a step the level is past -5 dB at step 1 and past -25 dB at step 5, four steps later;
  // at 8 dB a step it is past -25 dB at step 4, only three later. The rises at steps 13 and 11
  // come 8 and 6 steps after the -25 dB point, one on each side of the limit.
  const std::vector<Case> cases = {
      {"a steady tone", std::vector<double>(400, -20), {}},
      {"noise", noise, {}},
      {"16 levels holding a decay", sixteen, {0.05}},
      {"the same 15 levels", {sixteen.begin(), sixteen.end() - 1}, {}},
      {"a fall of 6 dB a step", decay_series(6), {0.05}},
      {"a rise after 8 clean steps", decay_series(6, 13), {0.05}},
      {"a rise of more than 6 dB within 7 steps", decay_series(6, 11), {}},
      {"-25 dB only 3 steps after -5 dB", decay_series(8), {}},
      {"a slow fall", decay_series(0.5), {0.6}},
  };
  for (const Case& c : cases) {
    const std::vector<double> found = find_decays(c.levels);
    // A count mismatch must stop the test here, because the loop below indexes rt60s by the
    // positions in found.
    ASSERT_EQ(found.size(), c.rt60s.size()) << c.name;
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.rt60s[i], 1e-9) << c.name;
  }
}

TEST(FindDecays, FollowsEveryDecayOfASeries) {
  // These slopes mean 1.0, 0.5, 0.3, 0.2 and 0.15 s, expected in series order. The 40 floor levels
  // that open each appended decay also close the one before it, so only the last needs its own.
  const std::vector<double> falls = {0.3, 0.6, 1.0, 1.5, 2.0};
  std::vector<double> levels;
  for (const double fall : falls) append_decay(levels, fall);
  levels.insert(levels.end(), 40, kFloorDb);
  const std::vector<double> found = find_decays(levels);
  ASSERT_EQ(found.size(), falls.size());
  for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], 0.3 / falls[i], 1e-9);
}

TEST(RoomEchoReading, TakesTheMedianOfMoreThanFourDecays) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> decays;
    std::optional<RoomEchoReading> reading;
  };
  // An even count takes the mean of the middle two: (0.3 + 0.4) / 2 = 0.35. A NaN still counts as
  // a decay: 0.1, 0.2, 0.4, 0.5, NaN has 0.4 in the middle.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{0.5, 0.4, 0.3, 0.2}, std::nullopt},
      {{0.5, 0.1, 0.4, 0.2, 0.3}, RoomEchoReading{0.3, 5, true}},
      {{0.6, 0.1, 0.5, 0.2, 0.4, 0.3}, RoomEchoReading{0.35, 6, true}},
      {{kNaN, 0.1, 0.5, 0.2, 0.4}, RoomEchoReading{0.4, 5, true}},  // NaN sorts last
      {std::vector(5, 0.15), RoomEchoReading{0.15, 5, true}},
      {std::vector(5, 0.149), RoomEchoReading{0.149, 5, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(room_echo_reading(c.decays), c.reading);
}

TEST(RoomEchoCollector, UsesTheBandsThatFitAndA5msStep) {
  const BandEnergyEnvelopes wide = new_room_echo_collector(48000, 2);
  EXPECT_EQ(wide.bands.size(), 4u);
  // A block is one interleaved frame, so its size is the channel count, and 5 ms at 48 kHz is 240
  // of them.
  EXPECT_EQ(wide.block_size, 2u);
  EXPECT_EQ(wide.blocks_per_output, 240u);
  const BandEnergyEnvelopes narrow = new_room_echo_collector(8000, 1);
  EXPECT_EQ(narrow.bands.size(), 3u);  // 4000 Hz × √2 is above 4000 Hz
  EXPECT_EQ(narrow.blocks_per_output, 40u);
  // At 100 Hz, 5 ms is only half a frame, yet the step stays at one block.
  EXPECT_EQ(new_room_echo_collector(100, 0).blocks_per_output, 1u);
}

TEST(RoomEchoEstimate, GivesNoReadingWithoutDecays) {
  EXPECT_EQ(estimate_rt60({}, 48000), std::nullopt);
  // One sample short of the 960 that a 20 ms window takes at 48 kHz.
  EXPECT_EQ(estimate_rt60(std::vector<float>(959, 0.5f), 48000), std::nullopt);
  EXPECT_EQ(estimate_rt60(std::vector<float>(48000 * 3, 0.0f), 48000), std::nullopt);
  EXPECT_EQ(estimate_rt60(std::vector<float>(10, 0.5f), 100), std::nullopt);  // no hop
  EXPECT_EQ(estimate_room_echo(new_room_echo_collector(48000, 1)), std::nullopt);
}

// Both paths over synthetic rooms, the analysis one fed in uneven chunks.
TEST(RoomEchoEstimate, MeasuresSyntheticRooms) {
  for (const double rt60 : {0.3, 0.6, 1.0}) {
    const std::vector<float> mono = testing::reverberant_bursts(rt60, 12);
    const auto buffer = estimate_rt60(mono, testing::kRoomRate);
    BandEnergyEnvelopes collector = new_room_echo_collector(testing::kRoomRate, 1);
    // 4801 is 20 steps of 240 frames plus one, so chunk ends drift through the step and the
    // collector must carry a partly filled step from call to call.
    for (size_t at = 0; at < mono.size(); at += 4801) {
      accumulate_band_energy(collector,
                             std::span(mono).subspan(at, std::min<size_t>(4801, mono.size() - at)));
    }
    const auto analysis = estimate_room_echo(std::move(collector));
    ASSERT_TRUE(buffer && analysis) << rt60;
    EXPECT_NEAR(buffer->rt60_s, rt60, 0.15 * rt60);
    EXPECT_NEAR(analysis->rt60_s, rt60, 0.15 * rt60);
    EXPECT_NEAR(analysis->rt60_s, buffer->rt60_s, 0.15 * buffer->rt60_s);
    EXPECT_GT(buffer->decays, 4u);
    EXPECT_TRUE(buffer->audible);
  }
}

}  // namespace
}  // namespace vc
