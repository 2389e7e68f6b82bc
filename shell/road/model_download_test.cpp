// modelDownload through the ipc road against `openssl s_server` on loopback,
// with the crash reports of this test program in a folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/https_file_server_testing.h"
#include "core/json/node.h"
#include "core/transcribe/model_catalogue.h"
#include "core/transcribe/model_fetch.h"
#include "shell/observe/crash_report.h"
#include "shell/observe/telemetry.h"
#include "shell/road/road_testing.h"

namespace vc::road {
namespace {

namespace fs = std::filesystem;

// The first call points the state folder at a temporary one and then starts telemetry, in that
// order, so that reports land in the temporary folder. Later calls return the same path. Both
// statics last until the program ends, and so does the changed environment variable.
const fs::path& reports_folder() {
  static vc::testing::TempDir home;
  static const fs::path folder = [] {
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    (void)observe::init_telemetry();
    return *observe::reports_folder();
  }();
  return folder;
}

std::vector<Value> reports() {
  std::vector<Value> read;
  for (const fs::path& file : observe::report_files(reports_folder())) {
    std::ifstream in(file);
    read.push_back(*parse_value(std::string(std::istreambuf_iterator<char>(in), {})));
  }
  return read;
}

TEST(ModelDownloadRequest, BytesThatDoNotMatchTheCatalogueAreReportedAndLeaveNoFile) {
  // The call sets telemetry up before the request runs. Removing what earlier tests filed lets
  // this one expect exactly one report.
  fs::remove_all(reports_folder());
  RoadFixture f;
  // The speaker model's size, all zero bytes.
  const ModelCatalogueEntry& entry = catalogue_entry(ModelId::WespeakerResnet34Lm);
  vc::testing::TempDir served;
  // Growing the file to the catalogue's size fills it with zeros. With the length right, the
  // checksum is what gives the download away.
  fs::resize_file(served.write("model.bin"), *entry.size);
  vc::testing::HttpsFileServer server(served.path());
  // The client is given the loopback server's own CA file so that its certificate can be verified,
  // and it is managed before the request that needs it.
  f.app.manage(std::make_shared<HttpsClient>(HttpsClient{server.ca_file()}));
  const fs::path models = f.root / "models";

  auto answer = f.request(fmt::format(
      R"({{"id":6,"op":"modelDownload","model_id":"wespeaker-resnet34-lm","models_dir":"{}",)"
      R"("url":"{}"}})",
      models.string(), server.url("model.bin")));
  // The "got" digest is that of the served zeros, so it depends on the entry's size; a change to
  // the entry's size or checksum changes this text.
  EXPECT_EQ(answer, commands::resolved(
                        R"({"id":6,"status":"err","error":{"code":"download_failed","message":)"
                        R"("checksum mismatch for wespeaker-resnet34-lm: expected )"
                        R"(01aa961ac8e42148f6092a07e04405e5f46d9aec, got )"
                        R"(119272c84a3ee17b11e601fe3167771c64f0de1b"}})"));
  const std::vector<std::string> events = f.engine_events();
  // Stops the test here when there are no events, because front() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_THAT(events.front(), ::testing::StartsWith(R"({"event":"downloadProgress",)"
                                                    R"("model_id":"wespeaker-resnet34-lm",)"));
  // Neither a finished nor a partial file may remain in the folder.
  EXPECT_TRUE(fs::is_empty(models));

  const std::vector<Value> filed = reports();
  // Has to be an ASSERT, since the lines below index the first report.
  ASSERT_EQ(filed.size(), 1u);
  const Value& tags = *filed[0].find("tags");
  EXPECT_EQ(tags.find("download.model_id")->as_string(), "wespeaker-resnet34-lm");
  EXPECT_EQ(tags.find("download.error_kind")->as_string(), "checksum_mismatch");
}

}  // namespace
}  // namespace vc::road
