/*
 * Turns the loudness variants into JSON text and back, and checks custom pairs against the allowed
 * ranges. The public functions are thin wrappers: writing and checking go through one template
 * each, which treats only CustomLoudness specially, while reading goes straight to the JSON
 * reader. Writing and checking share the message builders, so a pair refused by either is
 * described in the same words.
 */
#include "core/project/loudness.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace vc {
namespace {

// Both ends of each range are allowed. The messages print these constants, so a changed limit
// shows up in the error text as well.
constexpr double kLufsLow = -24;
constexpr double kLufsHigh = -9;
constexpr double kCeilingLow = -6;
constexpr double kCeilingHigh = 0;

// The shortest decimal that reads back to the same double, never with an
// exponent and without ".0" for whole numbers (-24, -8.9, -0); NaN, inf, -inf.
std::string message_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The scientific form gives the shortest digits ("-1.5e+300"); lay them out
  // plainly. (The fixed form would spell large values out exactly instead.)
  char buffer[32];
  // A double in shortest scientific form takes at most 24 characters, as in
  // -1.7976931348623157e+308, so the buffer cannot run out and the result's error code is not
  // looked at.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t mark = text.find('e');
  std::string out;
  std::string digits;
  for (const char c : text.substr(0, mark)) {
    if (c == '-') {
      out.push_back(c);
    } else if (c != '.') {
      digits.push_back(c);
    }
  }
  int exponent = 0;
  // Two characters are skipped, the 'e' and the sign, because from_chars does not accept a leading
  // '+'. The exponent is therefore a magnitude here and the sign is tested separately.
  std::from_chars(text.data() + mark + 2, text.data() + text.size(), exponent);
  if (text[mark + 1] == '-') {
    // -1.5e-07 has the digits 15 and exponent 7, so six zeros follow the point: -0.00000015.
    out += "0.";
    out.append(static_cast<size_t>(exponent - 1), '0');
    out += digits;
    return out;
  }
  const size_t whole = static_cast<size_t>(exponent) + 1;
  // whole is the number of digits before the point. -4e+01 has one digit for two places and
  // becomes -40; -1.23456789e+05 has nine for six and becomes -123456.789.
  if (digits.size() <= whole) {
    digits.append(whole - digits.size(), '0');
  } else {
    digits.insert(whole, 1, '.');
  }
  return out + digits;
}

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

std::string lufs_message(double lufs) {
  return fmt::format("custom loudness target must be within {}..={} LUFS, got {}",
                     message_number(kLufsLow), message_number(kLufsHigh), message_number(lufs));
}

std::string ceiling_message(double ceiling) {
  return fmt::format("custom true-peak ceiling must be within {}..={} dBTP, got {}",
                     message_number(kCeilingLow), message_number(kCeilingHigh),
                     message_number(ceiling));
}

[[nodiscard]] std::expected<void, std::string> validate_custom(const CustomLoudness& custom) {
  if (!within(custom.lufs, kLufsLow, kLufsHigh)) return std::unexpected(lufs_message(custom.lufs));
  if (!within(custom.ceiling_dbtp, kCeilingLow, kCeilingHigh)) {
    return std::unexpected(ceiling_message(custom.ceiling_dbtp));
  }
  return {};
}

template <class V>
[[nodiscard]] std::expected<void, std::string> serialize_loudness(const V& value,
                                                                  std::string& out) {
  // Only finiteness is tested, though the message quotes the range: -40 LUFS is written, NaN is
  // refused. Both tests come before the writer is made, so a refusal leaves out as it was.
  if (const CustomLoudness* custom = std::get_if<CustomLoudness>(&value)) {
    if (!std::isfinite(custom->lufs)) return std::unexpected(lufs_message(custom->lufs));
    if (!std::isfinite(custom->ceiling_dbtp)) {
      return std::unexpected(ceiling_message(custom->ceiling_dbtp));
    }
  }
  JsonWriter writer(out);
  write_json(writer, value);
  return {};
}

template <class V>
[[nodiscard]] std::expected<void, std::string> validate_loudness(const V& value) {
  const CustomLoudness* custom = std::get_if<CustomLoudness>(&value);
  return custom ? validate_custom(*custom) : std::expected<void, std::string>();
}

}  // namespace

std::expected<void, std::string> serialize_loudness_target(const LoudnessTarget& target,
                                                           std::string& out) {
  return serialize_loudness(target, out);
}

std::expected<void, std::string> serialize_loudness_setting(const LoudnessSetting& setting,
                                                            std::string& out) {
  return serialize_loudness(setting, out);
}

std::expected<LoudnessTarget, JsonError> loudness_target_from_json_text(std::string_view text) {
  return read_json_text<LoudnessTarget>(text);
}

std::expected<LoudnessSetting, JsonError> loudness_setting_from_json_text(std::string_view text) {
  return read_json_text<LoudnessSetting>(text);
}

std::expected<void, std::string> validate_loudness_target(const LoudnessTarget& target) {
  return validate_loudness(target);
}

std::expected<void, std::string> validate_loudness_setting(const LoudnessSetting& setting) {
  return validate_loudness(setting);
}

}  // namespace vc
