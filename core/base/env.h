// The one reader of environment switches and tuning numbers (VELLUMCAST_*).
// Each switch follows one of four rules, written once below as data; a
// caller names the variable and its rule.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace vc {

struct SwitchRule {
  std::span<const std::string_view> listed;
  bool trim;            // ASCII white space at either end is dropped before comparing
  bool lower;           // ASCII letters are lower-cased before comparing
  bool on_when_listed;  // a listed value turns the switch on; else a listed value turns it off
};

namespace env_detail {
inline constexpr std::string_view kOneOrTrue[] = {"1", "true"};
inline constexpr std::string_view kOneTrueOrYes[] = {"1", "true", "yes"};
inline constexpr std::string_view kOffWords[] = {"0", "off", "false"};
inline constexpr std::string_view kOffOrNoWords[] = {"0", "no", "off", "false"};
}  // namespace env_detail

// On only for exactly "1" or "true".
inline constexpr SwitchRule kOnForOneOrTrue{env_detail::kOneOrTrue, false, false, true};
// On for "1", "true" or "yes" in any letter case.
inline constexpr SwitchRule kOnForOneTrueOrYesAnyCase{env_detail::kOneTrueOrYes, false, true, true};
// On unless it reads "0", "off" or "false" once trimmed and lower-cased; unset is on.
inline constexpr SwitchRule kOnUnlessOff{env_detail::kOffWords, true, true, false};
// As kOnUnlessOff, and "no" turns it off too: the menu's switches.
inline constexpr SwitchRule kOnUnlessOffOrNo{env_detail::kOffOrNoWords, true, true, false};

// The value without ASCII white space at either end.
std::string_view trim_ascii_space(std::string_view value);

// The switch for a value as the environment holds it (none: unset).
bool switch_from_value(std::optional<std::string_view> value, const SwitchRule& rule);

// The variable's value, or none when it is unset.
std::optional<std::string_view> env_value(const char* name);

inline bool env_switch(const char* name, const SwitchRule& rule) {
  return switch_from_value(env_value(name), rule);
}

// A whole unsigned decimal number (an optional leading "+", then digits only),
// or none for anything else, including a number too large for 64 bits.
std::optional<uint64_t> unsigned_from_value(std::optional<std::string_view> value);

// The variable as a number of type T, or none when it is unset, not a number
// or too large for T.
template <std::unsigned_integral T>
std::optional<T> env_unsigned(const char* name) {
  const std::optional<uint64_t> number = unsigned_from_value(env_value(name));
  if (!number || *number > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*number);
}

// The variable as whole seconds; unset, not a number, too large or 0 give
// `default_secs`.
uint64_t env_secs_or(const char* name, uint64_t default_secs);

}  // namespace vc
