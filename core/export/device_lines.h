// The compute devices of the acceleration report, one line each.
#pragma once

#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

namespace vc {

// "name (type text)" per device, in order; `type_text` gives a device's
// display text for its type.
template <class Device, class TypeText>
std::vector<std::string> describe_devices(std::span<const Device> devices, TypeText type_text) {
  std::vector<std::string> lines;
  lines.reserve(devices.size());
  for (const Device& device : devices) {
    lines.push_back(fmt::format("{} ({})", device.name, type_text(device)));
  }
  return lines;
}

}  // namespace vc
