/*
 * Checks the model replies by comparing either the JSON they serialize to or the IpcError they
 * return. The tests that need files write them into a TempDir of their own, so they share no
 * state, and reply_json turns a finished reply into text.
 */
#include "core/ipc/model_replies.h"

#include <gtest/gtest.h>

#include "core/base/temp_dir_testing.h"
#include "core/json/writer.h"

namespace vc {
namespace {

using testing::TempDir;

// Taking a Reply lets each reply record convert on the way in. The writer fills out, so out is
// declared before it.
std::string reply_json(const Reply& reply) {
  std::string out;
  JsonWriter writer(out);
  serialize_reply(reply, writer);
  return out;
}

TEST(ModelReplies, StatusesWrittenAsTheWireHasThem) {
  TempDir dir;
  // Ten bytes under the .part name are what gives status partial and bytes_downloaded 10 below.
  dir.write("ecapa-lid-107-f16.gguf.part", "0123456789");
  const auto one = model_status_reply("lid-ecapa", dir.path());
  ASSERT_TRUE(one);
  EXPECT_EQ(
      reply_json(*one),
      R"({"kind":"modelStatus","model_id":"lid-ecapa","status":"partial","bytes_downloaded":10})");
  const auto many = model_statuses_reply(std::vector<std::string>{"large-v3"}, dir.path());
  ASSERT_TRUE(many);
  EXPECT_EQ(
      reply_json(*many),
      R"({"kind":"modelStatuses","statuses":[{"model_id":"large-v3","status":"absent","bytes_downloaded":null}]})");
}

TEST(ModelReplies, FailuresAreMappedToTheirCodes) {
  TempDir dir;
  // A regular file, so the path file/m in the second case cannot be a directory and fails with
  // ENOTDIR, number 20.
  dir.write("file", "x");
  struct Case {
    std::expected<replies::ModelStatus, IpcError> outcome;
    IpcError expected;
  };
  // The explicit length 2 in the last case keeps the NUL byte, at which a plain literal would end.
  const Case cases[] = {
      {model_status_reply("Large-v3", dir.path()),
       {IpcErrorCode::InvalidCommand, "unknown transcription model id: Large-v3"}},
      {model_status_reply("large-v3", dir / "file" / "m"),
       {IpcErrorCode::Io, "could not inspect models directory: Not a directory (os error 20)"}},
      {model_status_reply("large-v3", std::string("m\0", 2)),
       {IpcErrorCode::InvalidCommand, "models_dir must not contain a NUL byte, got \"m\\0\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.outcome, std::unexpected(c.expected));
  // One unknown id fails the whole list, although large-v3 is known.
  const auto statuses = model_statuses_reply(std::vector<std::string>{"large-v3", "x"}, dir.path());
  EXPECT_EQ(statuses, std::unexpected(IpcError{IpcErrorCode::InvalidCommand,
                                               "unknown transcription model id: x"}));
}

TEST(ModelReplies, PruneListsWhatWentAndWhatFailed) {
  TempDir dir;
  dir.write("titanet-large.gguf", "t");
  const auto pruned = prune_retired_models_reply(dir.path());
  ASSERT_TRUE(pruned);
  EXPECT_EQ(reply_json(*pruned),
            R"({"kind":"retiredModelsPruned","removed":["titanet-large.gguf"],"errors":[]})");
}

TEST(ModelReplies, LanguageNotCovered) {
  EXPECT_EQ(
      reply_json(language_not_covered_reply(ModelId::CohereTranscribe, {"sv", ModelId::LargeV3})),
      R"({"kind":"languageNotCovered","detected_language":"sv","model_id":"cohere-transcribe","suggested_model_id":"large-v3"})");
  EXPECT_EQ(
      reply_json(language_not_covered_reply(ModelId::LargeV3, {"xx", std::nullopt})),
      R"({"kind":"languageNotCovered","detected_language":"xx","model_id":"large-v3","suggested_model_id":null})");
}

}  // namespace
}  // namespace vc
