/*
 * Runs the filler search over a table of small transcripts and compares the word ids of the spans
 * it finds. Helpers build the word views, numbering kept words from 1, so an expected id is also
 * the word's place in the text.
 */
#include "core/edit/internal/fillers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

// The words are Kept unless a case says otherwise; cases with cut words call this directly.
WordView view(WordId id, std::string text, WordStatus status = WordStatus::Kept) {
  WordView v;
  v.id = id;
  v.seq = id;
  v.text = std::move(text);
  v.status = status;
  return v;
}

// The id is taken before the push, so the first word gets 1, not 0.
std::vector<WordView> kept_words(const std::vector<std::string>& texts) {
  std::vector<WordView> views;
  for (const std::string& text : texts) {
    views.push_back(view(static_cast<WordId>(views.size() + 1), text));
  }
  return views;
}

TEST(DefaultFillerWords, AreTheFourPhrases) {
  EXPECT_EQ(default_filler_words(), (FillerVocabulary{{"um"}, {"uh"}, {"like"}, {"you", "know"}}));
}

// `expected` holds the spans in transcript order, each as its list of word ids.
struct FillerCase {
  std::string name;
  std::vector<WordView> views;
  FillerVocabulary vocabulary;
  std::vector<FillerSpan> expected;
};

TEST(FindFillerSpans, MatchesKeptWordsByTrimmedLowercaseKeys) {
  const FillerVocabulary defaults = default_filler_words();
  // In the first case {{{1}}, {{3}}, {{5, 6}}} means three spans: "Um," alone, "like" alone, and
  // "you know." as one span of two words.
  const std::vector<FillerCase> cases = {
      {"case and punctuation are ignored",
       kept_words({"Um,", "I", "like", "it,", "you", "know."}),
       defaults,
       {{{1}}, {{3}}, {{5, 6}}}},
      {"a struck word ends a phrase and is skipped",
       {view(1, "you"), view(2, "know", WordStatus::Cut)},
       defaults,
       {}},
      {"a partly cut filler is no filler",
       {view(1, "um", WordStatus::PartiallyCut), view(2, "uh")},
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
    // The trace puts the case name into a failure message, as the cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_filler_spans(c.views, c.vocabulary), c.expected);
  }
}

}  // namespace
}  // namespace vc
