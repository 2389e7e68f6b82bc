/*
 * Checks the switch rules and the number readers with tables, where a row pairs one raw value with
 * the result expected of it. The first two tests call the value-level functions directly and leave
 * the environment alone. The last two set and unset real variables, so that the lookup by name is
 * covered as well.
 */
#include "core/base/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace vc {
namespace {

TEST(EnvSwitch, EachRuleAcceptsItsOwnValues) {
  struct Case {
    std::optional<std::string_view> value;
    bool one_or_true;
    bool yes_any_case;
    bool on_unless_off;
    bool on_unless_off_or_no;
  };
  // The rows show where trimming and letter case matter. " yes" stays off under
  // kOnForOneTrueOrYesAnyCase, which lower-cases but does not trim, while " False\t" turns both
  // kOnUnless rules off because they do both. "no" is what tells those two rules apart, and an
  // empty value is in no list, so it counts there as on.
  const Case cases[] = {
      {std::nullopt, false, false, true, true},
      {"", false, false, true, true},
      {"1", true, true, true, true},
      {"true", true, true, true, true},
      {"TRUE", false, true, true, true},
      {"yes", false, true, true, true},
      {"YeS", false, true, true, true},
      {" yes", false, false, true, true},
      {"0", false, false, false, false},
      {"off", false, false, false, false},
      {" False\t", false, false, false, false},
      {"OFF", false, false, false, false},
      {"no", false, false, true, false},
      {"2", false, false, true, true},
      {" No ", false, false, true, false},
  };
  for (const Case& c : cases) {
    const std::string shown(c.value.value_or("(unset)"));
    EXPECT_EQ(switch_from_value(c.value, kOnForOneOrTrue), c.one_or_true) << shown;
    EXPECT_EQ(switch_from_value(c.value, kOnForOneTrueOrYesAnyCase), c.yes_any_case) << shown;
    EXPECT_EQ(switch_from_value(c.value, kOnUnlessOff), c.on_unless_off) << shown;
    EXPECT_EQ(switch_from_value(c.value, kOnUnlessOffOrNo), c.on_unless_off_or_no) << shown;
  }
}

TEST(EnvNumber, ReadsWholeUnsignedDecimalsOnly) {
  struct Case {
    std::optional<std::string_view> value;
    std::optional<uint64_t> number;
  };
  // 18446744073709551615 is the largest value 64 bits hold; one more must give none rather than
  // wrap round to 0.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"0", 0},
      {"4", 4},
      {"+4", 4},
      {"-4", std::nullopt},
      {" 4", std::nullopt},
      {"4x", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsigned_from_value(c.value), c.number) << c.value.value_or("(unset)");
  }
}

TEST(EnvNumber, ReadsTheVariableAndRefusesWhatDoesNotFitTheType) {
  ::setenv("VELLUMCAST_TEST_NUMBER", "300", 1);
  EXPECT_EQ(env_unsigned<uint32_t>("VELLUMCAST_TEST_NUMBER"), 300u);
  // 300 is above the 255 a uint8_t holds, so the answer is none; a bare cast would have given 300
  // - 256 = 44.
  EXPECT_EQ(env_unsigned<uint8_t>("VELLUMCAST_TEST_NUMBER"), std::nullopt);
  ::unsetenv("VELLUMCAST_TEST_NUMBER");
  EXPECT_EQ(env_unsigned<uint32_t>("VELLUMCAST_TEST_NUMBER"), std::nullopt);
  // The variable is unset by now, and unset counts as on under this rule.
  EXPECT_TRUE(env_switch("VELLUMCAST_TEST_NUMBER", kOnUnlessOff));
}

TEST(EnvSecs, ZeroAndAnythingButAWholeNumberGiveTheDefault) {
  struct Case {
    std::optional<const char*> value;
    uint64_t secs;
  };
  const Case cases[] = {
      {std::nullopt, 180},
      {"0", 180},
      {"-5", 180},
      {" 7", 180},
      {"7s", 180},
      {"", 180},
      {"18446744073709551616", 180},
      {"+9", 9},
      {"600", 600},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const Case& c : cases) {
    // A row without a value has to remove the variable, or the one set by the row before would
    // still be read.
    if (c.value) {
      ::setenv("VELLUMCAST_TEST_SECS", *c.value, 1);
    } else {
      ::unsetenv("VELLUMCAST_TEST_SECS");
    }
    EXPECT_EQ(env_secs_or("VELLUMCAST_TEST_SECS", 180), c.secs) << c.value.value_or("(unset)");
  }
  ::unsetenv("VELLUMCAST_TEST_SECS");
}

}  // namespace
}  // namespace vc
