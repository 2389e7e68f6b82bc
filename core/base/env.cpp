/*
 * Reads environment variables and turns their text into switches and numbers. An unset variable
 * travels as an empty optional, distinct from one set to empty text, and each parser decides what
 * its absence means.
 */
#include "core/base/env.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vc {

namespace {

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Only the value is trimmed and lowered, not the listed words, so under a lowering rule a listed
// word with capitals can never match.
std::string compared_form(std::string_view value, const SwitchRule& rule) {
  std::string text(rule.trim ? trim_ascii_space(value) : value);
  if (rule.lower) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

}  // namespace

std::string_view trim_ascii_space(std::string_view value) {
  while (!value.empty() && is_ascii_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_ascii_space(value.back())) value.remove_suffix(1);
  return value;
}

bool switch_from_value(std::optional<std::string_view> value, const SwitchRule& rule) {
  // Unset counts as not listed, the same answer the last line gives for an unlisted value.
  if (!value) return !rule.on_when_listed;
  const std::string compared = compared_form(*value, rule);
  const bool listed = std::ranges::find(rule.listed, compared) != rule.listed.end();
  return listed == rule.on_when_listed;
}

std::optional<std::string_view> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // The view points into the environment's own storage, so a later change to the variable can
  // invalidate it.
  return std::string_view(value);
}

std::optional<uint64_t> unsigned_from_value(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits, a 6 is
    // refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

uint64_t env_secs_or(const char* name, uint64_t default_secs) {
  const std::optional<uint64_t> secs = env_unsigned<uint64_t>(name);
  return secs && *secs != 0 ? *secs : default_secs;
}

}  // namespace vc
