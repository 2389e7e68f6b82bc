/*
 * Checks the model table through its public lookups: text ids, families, language coverage and
 * file paths. The expected values are written out here, so a deliberate change to a checked row
 * needs the same change in these tests.
 */
#include "core/transcribe/model_catalogue.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(ModelCatalogue, IdsParseByExactBytes) {
  for (const ModelCatalogueEntry& entry : model_catalogue()) {
    EXPECT_EQ(parse_model_id(entry.wire_id), entry.id) << entry.wire_id;
  }
  // Near misses: another case, a blank on either side, nothing, and a mere prefix of a real id.
  for (const std::string_view unknown : {"Large-v3", " large-v3", "large-v3 ", "", "large"}) {
    EXPECT_EQ(parse_model_id(unknown), std::nullopt) << '"' << unknown << '"';
  }
}

TEST(ModelCatalogue, FamiliesAndCoverage) {
  EXPECT_EQ(catalogue_entry(ModelId::LargeV3).family, ModelFamily::Whisper);
  EXPECT_EQ(catalogue_entry(ModelId::LargeV3Turbo).family, ModelFamily::Whisper);
  EXPECT_EQ(catalogue_entry(ModelId::ParakeetTdtV3).family, ModelFamily::Session);
  EXPECT_EQ(catalogue_entry(ModelId::LargeV3).coverage.size(), 100u);
  // The size comes from the array's declared length, so the last code is what shows that the list
  // fills it.
  EXPECT_EQ(catalogue_entry(ModelId::LargeV3).coverage.back(), "yue");
  EXPECT_EQ(catalogue_entry(ModelId::Canary1bV2).coverage.size(), 25u);
  EXPECT_EQ(catalogue_entry(ModelId::CohereTranscribe).coverage.size(), 14u);
  EXPECT_TRUE(catalogue_entry(ModelId::LidEcapa).coverage.empty());
  const ModelCatalogueEntry& builtin = catalogue_entry(ModelId::PocketsphinxEnUs);
  EXPECT_EQ(builtin.wire_id, "pocketsphinx-en-us");
  EXPECT_EQ(builtin.size, std::nullopt);
  EXPECT_EQ(builtin.sha1, std::nullopt);
  // Copied into a vector because std::span has no equality operator.
  EXPECT_EQ(std::vector(builtin.coverage.begin(), builtin.coverage.end()),
            std::vector<std::string_view>{"en"});
}

TEST(ModelCatalogue, PartialFileSitsBesideTheModelFile) {
  EXPECT_EQ(partial_file_path("/m", ModelId::LidEcapa), "/m/ecapa-lid-107-f16.gguf.part");
  EXPECT_EQ(model_file_path("/m", ModelId::LidEcapa), "/m/ecapa-lid-107-f16.gguf");
}

}  // namespace
}  // namespace vc
