/*
 * Checks the host record at each stage: facts text to record, record to description and JSON, file
 * tree to record, and the cache over the probe. The table tests start from a known record, apply
 * one row's change and compare whole records, so a row also fails when a field it does not mention
 * moves. The tree tests work on the full fixture, on changed copies of it or on an empty folder,
 * while one test reads the running machine.
 */
#include "shell/host_info/host_info.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>

#include "core/base/temp_dir_testing.h"

namespace vc::host {

// Failures show the record as its JSON.
void PrintTo(const HostInfo& info, std::ostream* out) {
  *out << serialize_host_info(info);
}

namespace {

// Differs from the 20 used in the rows, so a default that was kept cannot pass for a count that
// was read.
constexpr uint32_t kLocalCores = 8;

// The record a facts text gives with the defaults, changed by `change`.
HostInfo defaults_with(const std::function<void(HostInfo&)>& change) {
  HostInfo info;
  info.os = "Linux";
  info.cpu_cores = kLocalCores;
  change(info);
  // Recomputed after the change because the comparison covers the description too. The wording
  // itself is pinned by literal texts in the description test.
  info.description = describe_host(info);
  return info;
}

// A row with an empty change expects the facts text to leave the defaults as they were.
TEST(HostInfoFacts, EachKeyFollowsItsRule) {
  struct Case {
    std::string_view facts;
    std::function<void(HostInfo&)> expect;
  };
  // Rows sit on the edges of the rules. 18446744073709551615 bytes rounds to 17179869184 units and
  // is capped at 4294967295, while the string one higher does not fit 64 bits and gives nothing. A
  // cpuCores of 4294967296 clears the count instead of keeping 8. Of two "chip" keys the later
  // wins, and "gpuCores" is ignored because the parser does not look it up.
  const Case cases[] = {
      {R"({"memoryBytes":"17179869184"})", [](HostInfo& i) { i.memory_gb = 16; }},
      {R"({"memoryBytes":17179869184})", [](HostInfo& i) { i.memory_gb = 16; }},
      {R"({"memoryBytes":17716740096})", [](HostInfo& i) { i.memory_gb = 17; }},
      {R"({"memoryBytes":1610612736})", [](HostInfo& i) { i.memory_gb = 2; }},  // a half: up
      {R"({"memoryBytes":"+1073741824"})", [](HostInfo& i) { i.memory_gb = 1; }},
      {R"({"memoryBytes":18446744073709551615})", [](HostInfo& i) { i.memory_gb = 4294967295; }},
      {R"({"memoryBytes":"unknown"})", [](HostInfo&) {}},
      {R"({"memoryBytes":"-1"})", [](HostInfo&) {}},
      {R"({"memoryBytes":"18446744073709551616"})", [](HostInfo&) {}},
      {R"({"memoryBytes":-1})", [](HostInfo&) {}},
      {R"({"memoryBytes":1.5e10})", [](HostInfo&) {}},
      {R"({"chip":"Apple M2 Pro"})", [](HostInfo& i) { i.chip = "M2 Pro"; }},
      {R"({"chip":" Apple Apple  M1 "})", [](HostInfo& i) { i.chip = "M1"; }},
      {R"({"chip":"   "})", [](HostInfo&) {}},
      {R"({"chip":"Apple "})", [](HostInfo& i) { i.chip = "Apple"; }},  // trimmed first
      {R"({"model":"  Maker Tower 7 "})", [](HostInfo& i) { i.model = "Maker Tower 7"; }},
      {R"({"model":" "})", [](HostInfo&) {}},
      {R"({"model":7})", [](HostInfo&) {}},
      {R"({"cpuCores":null})", [](HostInfo&) {}},
      {R"({"cpuCores":-1})", [](HostInfo&) {}},
      {R"({"cpuCores":"20"})", [](HostInfo&) {}},
      {R"({"cpuCores":20})", [](HostInfo& i) { i.cpu_cores = 20; }},
      {R"({"cpuCores":4294967295})", [](HostInfo& i) { i.cpu_cores = 4294967295; }},
      {R"({"cpuCores":4294967296})", [](HostInfo& i) { i.cpu_cores = std::nullopt; }},
      {R"({"gpuName":""})", [](HostInfo& i) { i.gpu_name = ""; }},
      {R"({"gpuName":" Aurora "})", [](HostInfo& i) { i.gpu_name = " Aurora "; }},
      {R"({"gpuName":null})", [](HostInfo&) {}},
      {R"({"os":"   "})", [](HostInfo&) {}},
      {R"({"os":" Debian 12 6.1 "})", [](HostInfo& i) { i.os = "Debian 12 6.1"; }},
      {R"({"chip":"A","chip":"B"})", [](HostInfo& i) { i.chip = "B"; }},
      {R"({"chip":"Unknown","gpuCores":12})", [](HostInfo& i) { i.chip = "Unknown"; }},
      {"not json", [](HostInfo&) {}},
      {R"({"chip":"A"} trailing)", [](HostInfo&) {}},
      {R"(["chip","A"])", [](HostInfo&) {}},
      {"\"chip\"", [](HostInfo&) {}},
      {"  \n", [](HostInfo&) {}},
      {"{\"chip\":\"A\xff\"}", [](HostInfo&) {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_info_from_facts(c.facts, kLocalCores), defaults_with(c.expect)) << c.facts;
  }
  // With no local count to fall back on, an object without cpuCores leaves the field absent.
  EXPECT_EQ(host_info_from_facts("{}", std::nullopt).cpu_cores, std::nullopt);
}

TEST(HostInfoDescription, LeavesOutWhatIsAbsent) {
  // The description stays empty here, as describe_host builds its text from the other fields only.
  HostInfo full;
  full.model = "Model";
  full.chip = "Chip";
  full.cpu_cores = 20;
  full.gpu_name = "GPU name";
  full.memory_gb = 32;
  full.os = "OS";
  struct Case {
    std::function<void(HostInfo&)> change;
    std::string_view description;
  };
  // Separators depend on what is present on both sides, so rows remove the head, the parts or the
  // system in turn. An empty gpu_name still counts as present and leaves an empty part, hence "20
  // CPU//32 GB RAM". In the row with both graphics fields set, the core count replaces the name.
  const Case cases[] = {
      {[](HostInfo&) {}, "Model \"Chip\" 20 CPU/GPU name/32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i.model.reset(), i.chip.reset(); }, "20 CPU/GPU name/32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i.model.reset(); }, "\"Chip\" 20 CPU/GPU name/32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i.chip.reset(); }, "Model 20 CPU/GPU name/32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i = HostInfo{}, i.os = "OS"; }, "OS"},
      {[](HostInfo& i) { i.gpu_cores = 10; }, "Model \"Chip\" 20 CPU/10 GPU/32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i.gpu_name = ""; }, "Model \"Chip\" 20 CPU//32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i.cpu_cores.reset(), i.gpu_name.reset(); },
       "Model \"Chip\" 32 GB RAM \u00B7 OS"},
      {[](HostInfo& i) { i.os = ""; }, "Model \"Chip\" 20 CPU/GPU name/32 GB RAM"},
      {[](HostInfo& i) { i = HostInfo{}; }, ""},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh copy, so changes do not add up.
    HostInfo info = full;
    c.change(info);
    EXPECT_EQ(describe_host(info), c.description);
  }
}

// Compares exact text, so a renamed, reordered or omitted key fails. Absent fields must appear as
// null, and the largest memory value must be written as a plain number.
TEST(HostInfoJson, EightKeysInOrderAndTheReply) {
  HostInfo info;
  info.description = "Studio \"X\" 20 CPU \u00B7 Linux";
  info.chip = "X";
  info.cpu_cores = 20;
  info.memory_gb = 4294967295;
  info.os = "Linux";
  // Kept apart so that the reply can be checked to hold the very same record text under "machine".
  const std::string machine =
      "{\"description\":\"Studio \\\"X\\\" 20 CPU \u00B7 Linux\",\"model\":null,\"chip\":\"X\","
      "\"cpuCores\":20,\"gpuCores\":null,\"gpuName\":null,\"memoryGb\":4294967295,\"os\":"
      "\"Linux\"}";
  EXPECT_EQ(serialize_host_info(info), machine);
  EXPECT_EQ(host_info_json("0.5.2", info),
            "{\"appVersion\":\"0.5.2\",\"machine\":" + machine + "}");
}

// The fake machine of fixtures/full_root, as the probe should see it.
HostInfo full_root_record() {
  // These values must agree with the fixture's files; the rows below take them as their starting
  // point. The model joins the maker "Contoso Systems" and the product, and the graphics name
  // joins the vendor and device names from pci.ids.
  HostInfo info;
  info.model = "Contoso Systems Studio Tower 7";
  info.chip = "Example(R) Core(TM) i9-13900H";
  info.cpu_cores = 20;
  info.gpu_name = "Example Graphics Ltd Aurora 780 [Nimbus]";
  info.memory_gb = 32;
  info.os = "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64";
  info.description = describe_host(info);
  return info;
}

class HostInfoRoot : public ::testing::Test {
 protected:
  // A copy of the full tree to change.
  std::filesystem::path copy_of_full_root() {
    const std::filesystem::path root = dir_ / "root";
    // Links are copied as links because the driver's name is read from the target of
    // card0/device/driver. Following them would leave no link to read.
    std::filesystem::copy(
        VC_HOST_INFO_FULL_ROOT, root,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    return root;
  }
  testing::TempDir dir_;
};

TEST_F(HostInfoRoot, FullTreeGivesEveryFact) {
  // The fixture is used in place, without a copy, since a probe only reads.
  const HostInfo info = probe_host(VC_HOST_INFO_FULL_ROOT);
  EXPECT_EQ(info, full_root_record());
  // Spelled out because the expected record gets its description from describe_host and could not
  // reveal a mistake made there.
  EXPECT_EQ(info.description,
            "Contoso Systems Studio Tower 7 \"Example(R) Core(TM) i9-13900H\" 20 CPU/Example "
            "Graphics Ltd Aurora 780 [Nimbus]/32 GB RAM \u00B7 Debian GNU/Linux 12 (bookworm) "
            "6.1.0-18-amd64");
}

TEST_F(HostInfoRoot, EmptyRootGivesTheDefaults) {
  const std::optional<uint32_t> local = local_processor_count();
  // Stops the test here, as the count is dereferenced below.
  ASSERT_TRUE(local.has_value());
  const HostInfo info = probe_host(dir_.path());
  HostInfo expected;
  // A null cpuCores does not overwrite the count taken from the process's own affinity mask.
  expected.cpu_cores = local;
  expected.os = "Linux";
  expected.description = fmt::format("{} CPU \u00B7 Linux", *local);
  EXPECT_EQ(info, expected);
  // A fact that was not found is written as null, with its key still in the text.
  EXPECT_EQ(
      machine_facts(dir_.path()),
      R"({"model":null,"chip":null,"cpuCores":null,"gpuName":null,"memoryBytes":null,"os":null})");
}

// Replaces the whole content of the file. The stream is a temporary, so it is closed by the end of
// the statement and the probe sees the finished file.
void put(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

// Each row changes the full tree and says how the record differs.
TEST_F(HostInfoRoot, MissingOrOddFilesLeaveTheirFactsNull) {
  // Expected wherever cpuinfo gives no processor count.
  const std::optional<uint32_t> local = local_processor_count();
  using Path = const std::filesystem::path&;
  struct Case {
    std::string_view what;
    std::function<void(Path)> change;
    std::function<void(HostInfo&)> expect;
  };
  // A file that is not UTF-8 is dropped whole, so the bad cpuinfo loses its processor line along
  // with its model name. The bad bytes are an overlong NUL, a lone 0xff and an encoded surrogate.
  // The large MemTotal is 2^54 kB, which is 2^64 bytes and one more than 64 bits hold, so it is
  // refused instead of wrapping to 0.
  const Case cases[] = {
      {"no DMI", [](Path r) { std::filesystem::remove_all(r / "sys/class/dmi"); },
       [](HostInfo& i) { i.model.reset(); }},
      {"no product name",
       [](Path r) { std::filesystem::remove(r / "sys/class/dmi/id/product_name"); },
       [](HostInfo& i) { i.model = "Contoso Systems"; }},
      {"a product name not UTF-8",
       [](Path r) { put(r / "sys/class/dmi/id/product_name", "Tower \xC0\x80"); },
       [](HostInfo& i) { i.model = "Contoso Systems"; }},
      {"cpuinfo without model name",
       [](Path r) {
         // Two "processor" lines give 2, not the local count, even though there is no model name
         // to go with them.
         put(r / "proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 50.00\n\nprocessor\t: 1\n");
       },
       [](HostInfo& i) { i.chip.reset(), i.cpu_cores = 2; }},
      {"cpuinfo not UTF-8",
       [](Path r) { put(r / "proc/cpuinfo", "processor\t: 0\nmodel name\t: \xff\n"); },
       [&](HostInfo& i) { i.chip.reset(), i.cpu_cores = local; }},
      {"no cpuinfo", [](Path r) { std::filesystem::remove(r / "proc/cpuinfo"); },
       [&](HostInfo& i) { i.chip.reset(), i.cpu_cores = local; }},
      {"pci.ids without the card's ids",
       [](Path r) {
         // The list is readable but has no entry for the card, so the name falls back to the
         // driver link's target.
         put(r / "usr/share/misc/pci.ids", "1234  Example Graphics Ltd\n\t0001  Bridge\n");
       },
       [](HostInfo& i) { i.gpu_name = "aurorafb"; }},
      {"no pci.ids", [](Path r) { std::filesystem::remove(r / "usr/share/misc/pci.ids"); },
       [](HostInfo& i) { i.gpu_name = "aurorafb"; }},
      {"ids that are not ids",
       [](Path r) { put(r / "sys/class/drm/card0/device/vendor", "Example\n"); },
       [](HostInfo& i) { i.gpu_name = "aurorafb"; }},
      {"neither listed ids nor a driver link",
       [](Path r) {
         // Both have to go: without the list alone, the driver's name would step in. The result is
         // then absent although a later card could be named, because the first card with a device
         // folder decides.
         std::filesystem::remove(r / "usr/share/misc/pci.ids");
         std::filesystem::remove(r / "sys/class/drm/card0/device/driver");
       },
       [](HostInfo& i) { i.gpu_name.reset(); }},
      {"the first card without a device",
       [](Path r) { std::filesystem::remove_all(r / "sys/class/drm/card0/device"); },
       [](HostInfo& i) { i.gpu_name = "Later Vendor Nor This One"; }},
      {"no DRM", [](Path r) { std::filesystem::remove_all(r / "sys/class/drm"); },
       [](HostInfo& i) { i.gpu_name.reset(); }},
      {"a MemTotal that does not parse",
       [](Path r) { put(r / "proc/meminfo", "MemTotal:       lots kB\n"); },
       [](HostInfo& i) { i.memory_gb.reset(); }},
      {"a MemTotal without its unit",
       [](Path r) { put(r / "proc/meminfo", "MemTotal:       33197444\n"); },
       [](HostInfo& i) { i.memory_gb.reset(); }},
      {"a MemTotal beyond 64 bits of bytes",
       [](Path r) { put(r / "proc/meminfo", "MemTotal: 18014398509481984 kB\n"); },
       [](HostInfo& i) { i.memory_gb.reset(); }},
      {"no MemTotal", [](Path r) { put(r / "proc/meminfo", "MemFree:         8123456 kB\n"); },
       [](HostInfo& i) { i.memory_gb.reset(); }},
      {"an os-release not UTF-8",
       [](Path r) { put(r / "etc/os-release", "PRETTY_NAME=\"Debian \xed\xa0\x80\"\n"); },
       [](HostInfo& i) { i.os = "6.1.0-18-amd64"; }},
      {"a quoted PRETTY_NAME with escapes",
       [](Path r) { put(r / "etc/os-release", "ID=x\nPRETTY_NAME=\"My \\\"Own\\\" \\\\ OS\"\n"); },
       [](HostInfo& i) { i.os = "My \"Own\" \\ OS 6.1.0-18-amd64"; }},
      {"a single-quoted PRETTY_NAME",
       [](Path r) { put(r / "etc/os-release", "PRETTY_NAME='Plain OS'\n"); },
       [](HostInfo& i) { i.os = "Plain OS 6.1.0-18-amd64"; }},
      {"an empty PRETTY_NAME", [](Path r) { put(r / "etc/os-release", "PRETTY_NAME=\"\"\n"); },
       [](HostInfo& i) { i.os = "6.1.0-18-amd64"; }},
      {"an unquoted PRETTY_NAME", [](Path r) { put(r / "etc/os-release", "PRETTY_NAME=Plain\n"); },
       [](HostInfo& i) { i.os = "Plain 6.1.0-18-amd64"; }},
      {"no kernel release",
       [](Path r) { std::filesystem::remove(r / "proc/sys/kernel/osrelease"); },
       [](HostInfo& i) { i.os = "Debian GNU/Linux 12 (bookworm)"; }},
      {"neither os-release nor kernel release",
       [](Path r) {
         // With only one of the two gone, the other stands alone, and the parser trims the joining
         // space. With both gone the fact is null and the default "Linux" remains.
         std::filesystem::remove(r / "etc/os-release");
         std::filesystem::remove(r / "proc/sys/kernel/osrelease");
       },
       [](HostInfo& i) { i.os = "Linux"; }},
  };
  for (const Case& c : cases) {
    const std::filesystem::path root = copy_of_full_root();
    c.change(root);
    HostInfo expected = full_root_record();
    c.expect(expected);
    // The record came with the full tree's description, so it is composed again after the row's
    // change.
    expected.description = describe_host(expected);
    EXPECT_EQ(probe_host(root), expected) << c.what;
    // The next row copies to the same path, and the copy does not overwrite existing files. The
    // check above is an EXPECT, so a failing row still gets here.
    std::filesystem::remove_all(root);
  }
}

// Runs against the real root, so it needs an os-release with a PRETTY_NAME and a readable kernel
// release.
TEST(HostInfoMachine, ThisMachineHasAnOs) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const HostInfo info = probe_host();
  // The parser trims the text, so a space before the release can only be there when a name
  // precedes it.
  EXPECT_TRUE(info.os.ends_with(std::string(" ") + names.release)) << info.os;
  EXPECT_GT(info.os.size(), std::string_view(names.release).size() + 1) << info.os;
  EXPECT_TRUE(info.cpu_cores.has_value());
  EXPECT_EQ(info.description, describe_host(info));
  EXPECT_EQ(cached_host_info(), cached_host_info());
}

// A description that describe_host would not give for these fields, so finding it shows that the
// record came from the probe and is not a default one.
HostInfo probed_record() {
  HostInfo info;
  info.description = "probed";
  return info;
}

TEST(HostInfoCache, ProbesOnce) {
  std::atomic<int> probes = 0;
  // The counter is captured by reference and is declared before the cache, so it outlives it.
  HostInfoCache cache([&] {
    ++probes;
    return probed_record();
  });
  EXPECT_EQ(cache.get().description, "probed");
  EXPECT_EQ(cache.get().description, "probed");
  EXPECT_EQ(probes, 1);
}

// The result must hold whichever thread comes first, so the test checks the count and the records
// but not the order.
TEST(HostInfoCache, ConcurrentFirstCallersShareOneProbe) {
  std::atomic<int> probes = 0;
  HostInfoCache cache([&] {
    ++probes;
    return probed_record();
  });
  // Both threads wait here until the other has arrived, which makes their first calls likely to
  // overlap.
  std::latch start(2);
  // Each thread writes its own element, so the two need no lock between them.
  HostInfo seen[2];
  {
    // The threads join at the end of this block, so the checks after it read finished values.
    std::jthread first([&] { start.arrive_and_wait(), seen[0] = cache.get(); });
    std::jthread second([&] { start.arrive_and_wait(), seen[1] = cache.get(); });
  }
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(seen[0].description, "probed");
  EXPECT_EQ(seen[1], seen[0]);
}

}  // namespace
}  // namespace vc::host
