#include "core/transcribe/model_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

constexpr std::string_view kLidFile = "ecapa-lid-107-f16.gguf";
constexpr std::string_view kLidPart = "ecapa-lid-107-f16.gguf.part";

TEST(ModelFiles, StatusOfOneModel) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> arrange;
    std::string models_dir;  // relative to the test folder
    std::string model_id;
    std::expected<ModelStatusEntry, ModelFileError> expected;
  };
  const auto status = [](std::string id, ModelStatus s, std::optional<int64_t> bytes) {
    return ModelStatusEntry{std::move(id), s, bytes};
  };
  const auto nothing = [](const TempDir&) {};
  const std::vector<Case> cases = {
      {"an unknown id", nothing, "m", "Large-v3",
       std::unexpected(ModelFileError{ModelFileErrorKind::UnknownModelId, "Large-v3"})},
      {"a folder that does not exist", nothing, "missing", "lid-ecapa",
       status("lid-ecapa", ModelStatus::Absent, std::nullopt)},
      {"a file of the wrong size beside a .part",
       [](const TempDir& d) {
         d.write(fs::path("m") / kLidFile, "abc");
         d.write(fs::path("m") / kLidPart, "0123456789");
       },
       "m", "lid-ecapa", status("lid-ecapa", ModelStatus::Mismatched, 3)},
      {"a folder named like the model",
       [](const TempDir& d) { fs::create_directories(d / "m" / kLidFile); }, "m", "lid-ecapa",
       status("lid-ecapa", ModelStatus::Absent, std::nullopt)},
      {"a folder named like the model beside a .part",
       [](const TempDir& d) {
         fs::create_directories(d / "m" / kLidFile);
         d.write(fs::path("m") / kLidPart, "0123456789");
       },
       "m", "lid-ecapa", status("lid-ecapa", ModelStatus::Partial, 10)},
      {"another model's .part", [](const TempDir& d) { d.write(fs::path("m") / kLidPart, ""); },
       "m", "wespeaker-resnet34-lm",
       status("wespeaker-resnet34-lm", ModelStatus::Absent, std::nullopt)},
      {"an empty .part of its own model",
       [](const TempDir& d) { d.write(fs::path("m") / kLidPart, ""); }, "m", "lid-ecapa",
       status("lid-ecapa", ModelStatus::Partial, 0)},
      {"a .part that is a folder",
       [](const TempDir& d) { fs::create_directories(d / "m" / kLidPart); }, "m", "lid-ecapa",
       status("lid-ecapa", ModelStatus::Absent, std::nullopt)},
      {"a models folder under a regular file", [](const TempDir& d) { d.write("file", "x"); },
       "file/m", "lid-ecapa",
       std::unexpected(
           ModelFileError{ModelFileErrorKind::InspectFailed, "Not a directory (os error 20)"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.arrange(dir);
    EXPECT_EQ(model_local_status(c.model_id, dir / c.models_dir), c.expected);
  }
}

TEST(ModelFiles, AFileOfTheRightSizeIsPresent) {
  TempDir dir;
  const fs::path file = dir.write(fs::path("m") / kLidFile);
  fs::resize_file(file, *catalogue_entry(ModelId::LidEcapa).size);
  EXPECT_EQ(model_file_status(dir / "m", ModelId::LidEcapa),
            (LocalModelFile{ModelStatus::Present, std::nullopt}));
}

TEST(ModelFiles, TheBuiltInRecogniserIsTheInstalledPackage) {
  TempDir dir;
  const bool installed =
      fs::is_regular_file(catalogue_entry(ModelId::PocketsphinxEnUs).packaged_file);
  EXPECT_EQ(model_file_status(dir / "missing", ModelId::PocketsphinxEnUs),
            (LocalModelFile{installed ? ModelStatus::Present : ModelStatus::Absent, std::nullopt}));
}

TEST(ModelFiles, ErrorTexts) {
  EXPECT_EQ(model_file_error_text({ModelFileErrorKind::UnknownModelId, "x"}),
            "unknown transcription model id: x");
  EXPECT_EQ(
      model_file_error_text({ModelFileErrorKind::InspectFailed, "Not a directory (os error 20)"}),
      "could not inspect models directory: Not a directory (os error 20)");
  const auto refused = model_file_status(fs::path(std::string("a\0b", 3)), ModelId::LargeV3);
  EXPECT_EQ(refused, std::unexpected(
                         ModelFileError{ModelFileErrorKind::InvalidModelsDir,
                                        "models_dir must not contain a NUL byte, got \"a\\0b\""}));
}

TEST(ModelFiles, StatusesInRequestOrder) {
  TempDir dir;
  const auto absent = [](std::string id) {
    return ModelStatusEntry{std::move(id), ModelStatus::Absent, std::nullopt};
  };
  EXPECT_EQ(model_local_statuses(std::vector<std::string>{}, dir.path()),
            std::vector<ModelStatusEntry>{});
  EXPECT_EQ(model_local_statuses(std::vector<std::string>{"lid-ecapa", "large-v3", "lid-ecapa"},
                                 dir.path()),
            (std::vector{absent("lid-ecapa"), absent("large-v3"), absent("lid-ecapa")}));
  EXPECT_EQ(model_local_statuses(std::vector<std::string>{"large-v3", "nope"}, dir.path()),
            std::unexpected(ModelFileError{ModelFileErrorKind::UnknownModelId, "nope"}));
}

TEST(ModelFiles, PruneRetiredModels) {
  TempDir dir;
  EXPECT_EQ(prune_retired_models(dir.path()), PruneResult{});
  EXPECT_EQ(prune_retired_models(dir / "missing"), PruneResult{});

  dir.write("titanet-large.gguf", "t");
  dir.write("pyannote-seg-3.0.gguf", "p");
  dir.write("ggml-large-v3-q5_0.bin", "kept");
  EXPECT_EQ(prune_retired_models(dir.path()),
            (PruneResult{{"pyannote-seg-3.0.gguf", "titanet-large.gguf"}, {}}));
  EXPECT_FALSE(fs::exists(dir / "titanet-large.gguf"));
  EXPECT_TRUE(fs::exists(dir / "ggml-large-v3-q5_0.bin"));

  fs::create_directory(dir / "pyannote-seg-3.0.gguf");
  EXPECT_EQ(prune_retired_models(dir.path()), PruneResult{});
  EXPECT_TRUE(fs::is_directory(dir / "pyannote-seg-3.0.gguf"));
}

TEST(ModelFiles, AFailedDeletionIsListedAndTheRestGoOn) {
  TempDir dir;
  dir.write("pyannote-seg-3.0.gguf", "p");
  dir.write("titanet-large.gguf", "t");
  const DeleteFile refuse_pyannote = [](const fs::path& path) {
    return path.filename() == "pyannote-seg-3.0.gguf" ? EACCES : delete_file_by_unlink(path);
  };
  EXPECT_EQ(prune_retired_models(dir.path(), refuse_pyannote),
            (PruneResult{{"titanet-large.gguf"},
                         {"pyannote-seg-3.0.gguf: Permission denied (os error 13)"}}));
  EXPECT_TRUE(fs::exists(dir / "pyannote-seg-3.0.gguf"));
  EXPECT_FALSE(fs::exists(dir / "titanet-large.gguf"));
}

}  // namespace
}  // namespace vc
