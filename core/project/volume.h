// The kind of volume a media file lives on. The shell queues reads of sources
// on external, network and cloud volumes behind each other, and the import
// reply reports the kind.
//
// The volume is the mount that holds the path: the longest mount point of
// /proc/self/mountinfo that prefixes the path's canonical form, by components.
// Its file-system type names it ("ext4", "nfs4", "fuse.sshfs"); network file
// systems are network volumes, and a block device that sysfs marks removable,
// or that hangs off a USB bus, is removable. Cloud folders are recognised by
// their path alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/choice.h"

namespace vc {

enum class SourceVolume : uint8_t { Local, External, Network, Cloud, Unknown };

constexpr auto json_choice(ChoiceTag<SourceVolume>) {
  return choice<SourceVolume>("local", "external", "network", "cloud", "unknown");
}

enum class VolumeLocality : uint8_t { Network, Local, Unknown };
enum class VolumeRemovability : uint8_t { Fixed, Removable, Unknown };

// The raw facts of the volume that holds a path.
struct VolumeInfo {
  std::optional<std::string> file_system_name;
  VolumeLocality locality = VolumeLocality::Unknown;
  VolumeRemovability removability = VolumeRemovability::Unknown;
  bool operator==(const VolumeInfo&) const = default;
};

struct ProjectLocation {
  SourceVolume volume = SourceVolume::Unknown;
  std::optional<std::string> file_system_name;
  bool operator==(const ProjectLocation&) const = default;
};

// Where the facts are read: the text of a mountinfo table and the root of a
// sysfs tree. Tests hand in their own.
struct VolumeSources {
  std::string mountinfo;
  std::filesystem::path sysfs_root;
};

// This process's mount table and /sys; an unreadable table reads as empty.
[[nodiscard]] VolumeSources system_volume_sources();

// The facts of the volume holding `path`; absent when no mount holds it.
[[nodiscard]] std::optional<VolumeInfo> classify_volume(const std::filesystem::path& path,
                                                        const VolumeSources& sources);
[[nodiscard]] std::optional<VolumeInfo> classify_volume(const std::filesystem::path& path);

// The kind of volume `path` lives on, with its file-system name. Never fails:
// missing facts give `Unknown`, or `Cloud` when the path shows a cloud folder.
[[nodiscard]] ProjectLocation classify_project_location(const std::filesystem::path& path,
                                                        const VolumeSources& sources);
[[nodiscard]] ProjectLocation classify_project_location(const std::filesystem::path& path);

}  // namespace vc
