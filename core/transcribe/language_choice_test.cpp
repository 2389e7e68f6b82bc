/*
 * Checks the language choice without an identification result: code clean-up, catalogue coverage,
 * and the paths that end with nothing detected. The first two are tables of input and expected
 * answer; the last starts from an empty models directory and then adds the model file.
 */
#include "core/transcribe/language_choice.h"

#include <gtest/gtest.h>

#include "core/base/temp_dir_testing.h"

namespace vc {
namespace {

TEST(LanguageChoice, NormalisesCodes) {
  // " Iw" followed by a no-break space shows that Unicode blanks and letter case are dealt with
  // before "iw" is replaced by "he".
  const struct {
    std::string_view code;
    std::string normalized;
  } cases[] = {{"IW", "he"}, {" Iw\u00a0", "he"}, {"EN", "en"},
               {"", ""},     {"  ", ""},          {"Yue", "yue"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_language_code(c.code), c.normalized) << c.code;
}

TEST(LanguageChoice, CoverageSuggestsTheFirstModelThatHasTheLanguage) {
  // A gap without a suggestion differs from no gap: "xx" is in no recogniser's list and gives a
  // gap that names no model, while a blank or absent code, or a model that is not a recogniser,
  // gives nothing.
  const struct {
    ModelId model;
    std::optional<std::string> detected;
    std::optional<LanguageCoverageGap> gap;
  } cases[] = {
      {ModelId::LargeV3, "IW", std::nullopt},
      {ModelId::ParakeetTdtV3, "ja", LanguageCoverageGap{"ja", ModelId::LargeV3}},
      {ModelId::CohereTranscribe, "ja", std::nullopt},
      {ModelId::Canary1bV2, "yue", LanguageCoverageGap{"yue", ModelId::LargeV3}},
      {ModelId::CohereTranscribe, "ru", LanguageCoverageGap{"ru", ModelId::LargeV3}},
      {ModelId::ParakeetTdtV3, "xx", LanguageCoverageGap{"xx", std::nullopt}},
      {ModelId::LargeV3, "xx", LanguageCoverageGap{"xx", std::nullopt}},
      {ModelId::LargeV3Turbo, " ", std::nullopt},
      {ModelId::LidEcapa, "xx", std::nullopt},
      {ModelId::WespeakerResnet34Lm, "xx", std::nullopt},
      {ModelId::ParakeetTdtV3, std::nullopt, std::nullopt},
      {ModelId::PocketsphinxEnUs, "EN", std::nullopt},
      {ModelId::PocketsphinxEnUs, "de", LanguageCoverageGap{"de", ModelId::LargeV3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_language_coverage(c.model, c.detected), c.gap)
        << model_wire_id(c.model) << " " << c.detected.value_or("<none>");
  }
}

TEST(LanguageChoice, WithoutTheIdentificationModelNoLanguageIsChosen) {
  const testing::TempDir models;
  const std::vector<float> samples(160, 0.1f);
  EXPECT_EQ(resolve_transcription_language(std::nullopt, samples, models.path()), ChosenLanguage{});
  EXPECT_EQ(resolve_transcription_language("auto", samples, models.path()), ChosenLanguage{});
  // A named language needs no model file, and detected stays unset because nothing listened.
  EXPECT_EQ(resolve_transcription_language("en", samples, models.path()),
            (ChosenLanguage{"en", std::nullopt}));
  // The model file is there but no library can run it: still no language.
  models.write("ecapa-lid-107-f16.gguf", "lid");
  EXPECT_EQ(resolve_transcription_language("", samples, models.path()), ChosenLanguage{});
}

}  // namespace
}  // namespace vc
