/*
 * Checks the filler vocabularies, the search for their phrases among transcript words, and the
 * strike commands made from the result. Words are built by hand with ids counted from 1, so an
 * expected span such as {5, 6} names the fifth and sixth word of its list. The search cases run
 * from one table, while a language test feeds the chosen vocabulary into the same search.
 */
#include "core/edit/fillers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

WordView filler_view(WordId id, std::string text, WordStatus status = WordStatus::Kept) {
  WordView v;
  v.id = id;
  v.seq = id.value;
  v.text = std::move(text);
  v.status = status;
  return v;
}

std::vector<WordView> kept_words(const std::vector<std::string>& texts) {
  std::vector<WordView> views;
  for (const std::string& text : texts) {
    // The size is read before the push, so the first word gets id 1.
    views.push_back(filler_view(static_cast<WordId>(views.size() + 1), text));
  }
  return views;
}

TEST(DefaultFillerWords, AreTheFourPhrases) {
  EXPECT_EQ(default_filler_words(), (FillerVocabulary{{"um"}, {"uh"}, {"like"}, {"you", "know"}}));
}

struct FillerCase {
  std::string name;
  std::vector<WordView> views;
  FillerVocabulary vocabulary;
  std::vector<FillerSpan> expected;
};

TEST(FindFillerSpans, MatchesKeptWordsByTrimmedLowercaseKeys) {
  const FillerVocabulary defaults = default_filler_words();
  // In the first case "um" matches word 1, "like" word 3 and "you know" words 5 and 6. With both
  // "you" and "you know" in the vocabulary, the pair takes words 1 and 2 although it is listed
  // second, and word 3 is left for the single. Three times "mm" against a two-word phrase gives
  // one span, since word 2 is already used.
  const std::vector<FillerCase> cases = {
      {"case and punctuation are ignored",
       kept_words({"Um,", "I", "like", "it,", "you", "know."}),
       defaults,
       {{{1}}, {{3}}, {{5, 6}}}},
      {"a struck word ends a phrase and is skipped",
       {filler_view(1, "you"), filler_view(2, "know", WordStatus::Cut)},
       defaults,
       {}},
      {"a partly cut filler is no filler",
       {filler_view(1, "um", WordStatus::PartiallyCut), filler_view(2, "uh")},
       defaults,
       {{{2}}}},
      {"a punctuation word matches nothing and breaks a phrase",
       kept_words({"you", "—", "know"}),
       defaults,
       {}},
      {"a punctuation word matches not even an empty phrase word", kept_words({"—"}), {{""}}, {}},
      {"punctuation inside a word stays", kept_words({"you-know", "likely"}), defaults, {}},
      {"the longer phrase wins where both match",
       kept_words({"you", "know", "you"}),
       {{"you"}, {"you", "know"}},
       {{{1, 2}}, {{3}}}},
      {"occurrences never overlap", kept_words({"mm", "mm", "mm"}), {{"mm", "mm"}}, {{{1, 2}}}},
      {"non-ASCII keys",
       kept_words({"ÄHM!", "¿Eh?", "ΕΣ"}),
       {{"ähm"}, {"eh"}, {"ες"}},
       {{{1}}, {{2}}, {{3}}}},
      {"phrase words are compared as given", kept_words({"um"}), {{"Um"}}, {}},
      {"an empty vocabulary finds nothing", kept_words({"um"}), {}, {}},
      {"empty phrases are ignored", kept_words({"um"}), {{}, {}}, {}},
      {"no words", {}, defaults, {}},
  };
  for (const FillerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_filler_spans(c.views, c.vocabulary), c.expected);
  }
}

TEST(FillerWordsForLanguage, TrimmedLowercaseCodeSelectsTheList) {
  const FillerVocabulary spanish = filler_words_for_language("es");
  const FillerVocabulary french = filler_words_for_language("fr");
  EXPECT_EQ(spanish, (FillerVocabulary{{"eh"}, {"em"}, {"ehm"}, {"mm"}, {"mmm"}, {"o", "sea"}}));
  EXPECT_EQ(filler_words_for_language("pt").back(), FillerPhrase{"né"});
  // The code ends in a no-break space, so trimming has to cover more than ASCII white space.
  EXPECT_EQ(filler_words_for_language(" FR\u00A0"), french);
  // A region suffix is not cut off: "es-MX" gets the default list, not the Spanish one, as do an
  // empty code and none.
  for (const std::optional<std::string_view> other :
       {std::optional<std::string_view>{"es-MX"}, std::optional<std::string_view>{"pt-BR"},
        std::optional<std::string_view>{""}, std::optional<std::string_view>{}}) {
    EXPECT_EQ(filler_words_for_language(other), default_filler_words());
  }
}

TEST(FillerWordsForLanguage, FindsTheLanguagesOwnFillers) {
  const std::vector<WordView> eh = kept_words({"¿Eh?"});
  EXPECT_EQ(find_filler_spans(eh, filler_words_for_language("es")),
            (std::vector<FillerSpan>{{{1}}}));
  EXPECT_TRUE(find_filler_spans(eh, filler_words_for_language("es-MX")).empty());
  EXPECT_TRUE(find_filler_spans(eh, filler_words_for_language(std::nullopt)).empty());
  // A one-word phrase gives one span per word; neighbouring matches are not joined.
  EXPECT_EQ(find_filler_spans(kept_words({"Mm,", "mm,", "mm"}), filler_words_for_language(" FR ")),
            (std::vector<FillerSpan>{{{1}}, {{2}}, {{3}}}));
}

TEST(FillerStrikeCommands, OneToggleStrikePerWordInSpanOrder) {
  const auto t = [](int64_t n) { return Rational{n, 1}; };
  const std::vector<SourceWord> words = {
      {1, 0, "um", t(0), t(1)}, {2, 1, "you", t(1), t(2)}, {3, 2, "know", t(2), t(3)}};
  const auto strike = [&](int64_t from, int64_t to) {
    return Command{StructuralCommand{ToggleStrike{{t(from), t(to)}}}};
  };
  // Span {2, 3} yields two commands, [1, 2) and [2, 3), not one over [1, 3). Id 99 is not among
  // the words and adds nothing, so four ids give three commands.
  EXPECT_EQ(filler_strike_commands(std::vector<FillerSpan>{{{1}}, {{2, 3}}, {{99}}}, words),
            (std::vector<Command>{strike(0, 1), strike(1, 2), strike(2, 3)}));
  EXPECT_TRUE(filler_strike_commands({}, words).empty());
}

}  // namespace
}  // namespace vc
