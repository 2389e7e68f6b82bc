/*
 * Checks how a path is matched to a mount and turned into volume facts and a SourceVolume, with no
 * need for real disks. The fixture pairs a fixed mount table with a small sysfs tree built in a
 * temporary folder, and both reach the classifier through VolumeSources. A device number in the
 * table, such as 8:17, is the key that links a mount to its disk in that tree. Most tests read
 * this pair; one swaps in its own table, one asks the running system, and one covers only the JSON
 * names.
 */
#include "core/project/volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/json/codec.h"
#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

namespace fs = std::filesystem;
using vc::testing::TempDir;

// Mount points under /vc-fixture, which does not exist, so that canonical
// forms are the paths as written. No mount holds /vc-fixture itself.
constexpr const char* kMountinfo =
    "20 1 8:1 / /vc-fixture/home rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "21 20 0:50 / /vc-fixture/home/nfs rw - nfs4 srv:/export rw,vers=4.2\n"
    "22 20 0:51 / /vc-fixture/home/ssh rw,nosuid - fuse.sshfs user@host:/ rw\n"
    "23 20 0:52 / /vc-fixture/home/share rw master:3 shared:4 - cifs //srv/share rw\n"
    "24 1 8:17 / /vc-fixture/media/usb\\040disk rw - vfat /dev/sdb1 rw\n"
    "25 1 179:1 / /vc-fixture/media/sd rw - exfat /dev/mmcblk0p1 rw\n"
    "26 1 0:53 / /vc-fixture/odd rw - SMB2 //srv/odd rw\n"
    "27 1 0:54 / /vc-fixture/stack rw - nfs srv:/a rw\n"
    "28 1 8:1 / /vc-fixture/stack rw - xfs /dev/sda1 rw\n"
    "malformed line\n";

// A SATA disk, a USB stick and a card reader that marks its card removable.
class VolumeTest : public ::testing::Test {
 protected:
  // Each device shows one way to be fixed or removable. The first has flag 0 and no USB part in
  // its path, so it is fixed.
  void SetUp() override {
    add_block_device("8:1", "devices/pci0000:00/0000:00:1f.2/ata1/host0/block/sda", "sda1", "0");
    // The flag is 0 here as well, so only the usb2 part of the path can make this disk external.
    add_block_device("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb", "sdb1",
                     "0");
    // The reverse case: no USB part in the path, but the flag is 1.
    add_block_device("179:1", "devices/platform/mmc0/block/mmcblk0", "mmcblk0p1", "1");
    sources_ = VolumeSources{kMountinfo, sysfs_.path()};
  }

  // Lays out one disk with one partition the way sysfs does. The device number belongs to the
  // partition, as in the mount table, while the removable flag is written only in the disk's
  // directory, one level above it.
  void add_block_device(const std::string& device, const std::string& disk,
                        const std::string& partition, const std::string& removable) {
    sysfs_.write(disk + "/removable", removable + "\n");
    sysfs_.write(disk + "/" + partition + "/partition", "1\n");
    fs::create_directories(sysfs_ / "dev/block");
    // The target is relative to dev/block, so two steps up reach the root of the temporary tree
    // and the link resolves there, not in the real /sys.
    fs::create_directory_symlink("../../" + disk + "/" + partition, sysfs_ / "dev/block" / device);
  }

  TempDir sysfs_;
  // Filled at the end of SetUp, and passed explicitly so that the tests do not read this machine's
  // mounts.
  VolumeSources sources_;
};

// The table fixes the precedence between the rules as well as each rule alone. A cloud folder
// outranks a local or removable disk, but a network mount outranks a cloud folder. Cloud names are
// case-sensitive, and backslashes also count as separators for them. The path under homes guards
// the match by components: as plain text, /vc-fixture/home would be a prefix of it.
TEST_F(VolumeTest, ClassifiesByMountDeviceAndPath) {
  struct Case {
    const char* path;
    SourceVolume volume;
    // Empty when no mount holds the path, which can still be Cloud by its name alone.
    std::optional<std::string> file_system;
  };
  const Case cases[] = {
      {"/vc-fixture/home/a.mp4", SourceVolume::Local, "ext4"},
      {"/vc-fixture/home/missing/../a.mp4", SourceVolume::Local, "ext4"},
      {"/vc-fixture/home/nfs/a.mp4", SourceVolume::Network, "nfs4"},
      {"/vc-fixture/home/ssh/a.mp4", SourceVolume::Network, "fuse.sshfs"},
      {"/vc-fixture/home/share/a.mp4", SourceVolume::Network, "cifs"},
      // Known network names count whatever the mount type list says, in any case.
      {"/vc-fixture/odd/a.mp4", SourceVolume::Network, "SMB2"},
      {"/vc-fixture/media/usb disk/a.mp4", SourceVolume::External, "vfat"},
      {"/vc-fixture/media/sd/a.mp4", SourceVolume::External, "exfat"},
      // The later mount at one point hides the earlier.
      {"/vc-fixture/stack/a.mp4", SourceVolume::Local, "xfs"},
      {"/vc-fixture/home/Library/CloudStorage/Drive/a.mp4", SourceVolume::Cloud, "ext4"},
      {"/vc-fixture/media/sd/Library/Mobile Documents/a.mp4", SourceVolume::Cloud, "exfat"},
      {"/vc-fixture/home/\\iCloudDrive\\a.mp4", SourceVolume::Cloud, "ext4"},
      {"/vc-fixture/home/nfs/Library/CloudStorage/a.mp4", SourceVolume::Network, "nfs4"},
      {"/vc-fixture/home/library/cloudstorage/a.mp4", SourceVolume::Local, "ext4"},
      // No mount holds these.
      {"/vc-fixture/homes/a.mp4", SourceVolume::Unknown, std::nullopt},
      {"/vc-fixture/other/Library/CloudStorage/a.mp4", SourceVolume::Cloud, std::nullopt},
      {"", SourceVolume::Unknown, std::nullopt},
  };
  for (const Case& c : cases) {
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(classify_project_location(c.path, sources_),
              (ProjectLocation{c.volume, c.file_system}))
        << c.path;
  }
}

TEST_F(VolumeTest, ReportsTheRawVolumeFacts) {
  EXPECT_EQ(classify_volume("/vc-fixture/home/a.mp4", sources_),
            (VolumeInfo{"ext4", VolumeLocality::Local, VolumeRemovability::Fixed}));
  // A network mount has no block device to ask about, so its removability stays Unknown rather
  // than Fixed.
  EXPECT_EQ(classify_volume("/vc-fixture/home/nfs/a.mp4", sources_),
            (VolumeInfo{"nfs4", VolumeLocality::Network, VolumeRemovability::Unknown}));
  // The table spells this mount point with \040 for the space, so a match shows that the escape is
  // decoded.
  EXPECT_EQ(classify_volume("/vc-fixture/media/usb disk/a.mp4", sources_),
            (VolumeInfo{"vfat", VolumeLocality::Local, VolumeRemovability::Removable}));
  EXPECT_EQ(classify_volume("/vc-fixture/homes/a.mp4", sources_), std::nullopt);
  // The explicit length of 20 keeps the NUL and the b after it in the string; without it the path
  // would end at 18 characters and match the ext4 mount. A path with an embedded NUL has no facts.
  EXPECT_EQ(classify_volume(std::string("/vc-fixture/home/a\0b", 20), sources_), std::nullopt);
}

TEST_F(VolumeTest, ADeviceMissingFromSysfsIsFixed) {
  // This table mounts /vc-fixture itself, on device 8:99, for which SetUp made no link. A block
  // device without a sysfs entry is taken as Fixed, not Unknown.
  const VolumeSources sources{"1 0 8:99 / /vc-fixture rw - ext4 /dev/sdz rw\n", sysfs_.path()};
  EXPECT_EQ(classify_volume("/vc-fixture/a.mp4", sources),
            (VolumeInfo{"ext4", VolumeLocality::Local, VolumeRemovability::Fixed}));
}

// Runs the overload that reads the real mount table and /sys. It asks only for a name and a known
// locality, since the kind of disk under the temporary folder differs between machines.
TEST(Volume, ClassifiesAFileOfThisMachine) {
  TempDir folder;
  const std::optional<VolumeInfo> info = classify_volume(folder.write("a.mp4"));
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->file_system_name.has_value());
  EXPECT_NE(info->locality, VolumeLocality::Unknown);
}

// The names come from the list in json_choice, which has to follow the order of the enumerators.
TEST(Volume, WritesTheWireNames) {
  EXPECT_EQ(to_json_text(SourceVolume::External), "\"external\"");
  EXPECT_EQ(to_json_text(SourceVolume::Unknown), "\"unknown\"");
}

}  // namespace
}  // namespace vc
