#include "core/project/volume.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/project/project_error.h"

namespace vc {

namespace fs = std::filesystem;

namespace {

// Linux file-system types whose files live on another machine.
constexpr std::array<std::string_view, 11> kNetworkFileSystemTypes = {
    "nfs",   "nfs4",  "cifs", "smb3",       "smbfs",          "9p",
    "davfs", "afpfs", "ftp",  "fuse.sshfs", "fuse.curlftpfs",
};

// Names that mark a network volume whatever the mount says, ignoring case.
constexpr std::array<std::string_view, 8> kNetworkFileSystemNames = {
    "smbfs", "nfs", "afpfs", "webdav", "cifs", "smb2", "smb3", "ftp",
};

// Folders of cloud storage clients, matched case-sensitively anywhere in the path.
constexpr std::array<std::string_view, 3> kCloudFolderMarkers = {
    "/Library/CloudStorage/",
    "/Library/Mobile Documents/",
    "\\iCloudDrive\\",
};

// One line of a mountinfo table:
//   36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw
struct Mount {
  std::string device;  // "major:minor"
  fs::path mount_point;
  std::string file_system_type;
};

bool is_octal_digit(char c) {
  return c >= '0' && c <= '7';
}

// Mount points spell space, tab, newline and backslash as "\ooo" octal.
std::string unescape_mount_field(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal_digit(field[i + 1]) &&
        is_octal_digit(field[i + 2]) && is_octal_digit(field[i + 3])) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t space = std::min(line.find(' ', start), line.size());
    if (space > start) fields.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return fields;
}

std::optional<Mount> parse_mount_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_fields(line);
  // Six fixed fields, optional tagged fields, "-", then type, source and options.
  if (fields.size() < 8) return std::nullopt;
  const auto separator = std::find(fields.begin() + 6, fields.end(), "-");
  if (separator == fields.end() || std::next(separator) == fields.end()) return std::nullopt;
  return Mount{std::string(fields[2]), fs::path(unescape_mount_field(fields[4])),
               std::string(*std::next(separator))};
}

// How many components of `mount_point` begin `path`, or absent when it does
// not hold `path`: /home holds /home/a but not /homes/a.
std::optional<size_t> mount_depth(const fs::path& mount_point, const fs::path& path) {
  size_t depth = 0;
  auto at = path.begin();
  for (const fs::path& component : mount_point) {
    if (component.empty()) continue;
    if (at == path.end() || at->native() != component.native()) return std::nullopt;
    ++at;
    ++depth;
  }
  return depth;
}

// The deepest mount holding `path`; of two at the same point the later one,
// which hides the earlier.
std::optional<Mount> mount_holding(const fs::path& path, std::string_view mountinfo) {
  std::optional<Mount> best;
  size_t best_depth = 0;
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    std::optional<Mount> mount = parse_mount_line(line);
    if (!mount) continue;
    const std::optional<size_t> depth = mount_depth(mount->mount_point, path);
    if (depth && *depth >= best_depth) {
      best_depth = *depth;
      best = std::move(mount);
    }
  }
  return best;
}

bool reads_one(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  return in >> value && value == "1";
}

// A device path through a USB host controller has a "usb<bus>" component.
bool on_usb_bus(const fs::path& device) {
  return std::any_of(device.begin(), device.end(), [](const fs::path& component) {
    const std::string& name = component.native();
    return name.size() > 3 && name.starts_with("usb") && name[3] >= '0' && name[3] <= '9';
  });
}

// Devices without a block device behind them (major 0: tmpfs, overlay, fuse)
// count as fixed.
VolumeRemovability block_device_removability(std::string_view device, const fs::path& sysfs_root) {
  if (device.starts_with("0:")) return VolumeRemovability::Fixed;
  std::error_code error;
  const fs::path block = fs::canonical(sysfs_root / "dev/block" / device, error);
  if (error) return VolumeRemovability::Fixed;
  const fs::path disk = fs::exists(block / "partition", error) ? block.parent_path() : block;
  const bool removable =
      reads_one(block / "removable") || reads_one(disk / "removable") || on_usb_bus(block);
  return removable ? VolumeRemovability::Removable : VolumeRemovability::Fixed;
}

bool is_network_type(std::string_view type) {
  return std::ranges::find(kNetworkFileSystemTypes, type) != kNetworkFileSystemTypes.end();
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_network_name(std::string_view name) {
  return std::ranges::any_of(kNetworkFileSystemNames, [name](std::string_view known) {
    return std::ranges::equal(name, known, {}, ascii_lower);
  });
}

bool in_cloud_folder(const fs::path& path) {
  const std::string text = display_path(path);
  return std::ranges::any_of(kCloudFolderMarkers, [&text](std::string_view marker) {
    return text.find(marker) != std::string::npos;
  });
}

SourceVolume volume_kind(const std::optional<VolumeInfo>& info, bool cloud) {
  if (info && info->file_system_name && is_network_name(*info->file_system_name)) {
    return SourceVolume::Network;
  }
  if (info && info->locality == VolumeLocality::Network) return SourceVolume::Network;
  // Placeholder files of cloud clients have no marker on Linux; the folder decides.
  if (cloud) return SourceVolume::Cloud;
  if (info && info->removability == VolumeRemovability::Removable) return SourceVolume::External;
  if (info && info->locality == VolumeLocality::Local) return SourceVolume::Local;
  return SourceVolume::Unknown;
}

}  // namespace

VolumeSources system_volume_sources() {
  std::ifstream in("/proc/self/mountinfo");
  return VolumeSources{std::string(std::istreambuf_iterator<char>(in), {}), "/sys"};
}

std::optional<VolumeInfo> classify_volume(const fs::path& path, const VolumeSources& sources) {
  if (path.empty() || path.native().find('\0') != std::string::npos) return std::nullopt;
  // A file that does not exist yet still lives on the volume of its folder.
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  const std::optional<Mount> mount = mount_holding(canonical, sources.mountinfo);
  if (!mount) return std::nullopt;
  if (is_network_type(mount->file_system_type)) {
    return VolumeInfo{mount->file_system_type, VolumeLocality::Network,
                      VolumeRemovability::Unknown};
  }
  return VolumeInfo{mount->file_system_type, VolumeLocality::Local,
                    block_device_removability(mount->device, sources.sysfs_root)};
}

std::optional<VolumeInfo> classify_volume(const fs::path& path) {
  return classify_volume(path, system_volume_sources());
}

ProjectLocation classify_project_location(const fs::path& path, const VolumeSources& sources) {
  const std::optional<VolumeInfo> info = classify_volume(path, sources);
  return ProjectLocation{volume_kind(info, in_cloud_folder(path)),
                         info ? info->file_system_name : std::nullopt};
}

ProjectLocation classify_project_location(const fs::path& path) {
  return classify_project_location(path, system_volume_sources());
}

}  // namespace vc
