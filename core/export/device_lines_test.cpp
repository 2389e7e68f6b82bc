/*
 * Checks that describe_devices keeps the order of the devices, puts the caller's type text in
 * parentheses after each name, and returns no lines for an empty span.
 */
#include "core/export/device_lines.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

// The template itself reads just `name`; `gpu` is there for the test's lambda.
struct Device {
  std::string name;
  bool gpu = false;
};

TEST(DeviceLines, NameThenTypeTextInParentheses) {
  const std::vector<Device> devices = {{"CPU", false}, {"Radeon 780M", true}};
  const auto type_text = [](const Device& d) { return d.gpu ? "GPU" : "CPU"; };
  EXPECT_EQ(describe_devices(std::span<const Device>(devices), type_text),
            (std::vector<std::string>{"CPU (CPU)", "Radeon 780M (GPU)"}));
  EXPECT_TRUE(describe_devices(std::span<const Device>{}, type_text).empty());
}

}  // namespace
}  // namespace vc
