// Corrections, chapters, export ranges and labels: each command's checks, in
// order, precede its change, so a refused single command changes nothing.
#include "core/edit/edit_state.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "core/base/overloaded.h"
#include "core/edit/internal/edit_state_inverse.h"

namespace vc {

namespace {

using CommandResult = std::expected<Command, EditError>;

// Converts find_word's null into an UnknownWord error that carries the id, so a caller that got a
// value can use the pointer without its own null check.
[[nodiscard]] std::expected<const SourceWord*, EditError> require_word(
    const SourceTranscript& source, WordId id) {
  const SourceWord* word = find_word(source.words, id);
  if (word == nullptr) return std::unexpected(edit_error(EditErrorKind::UnknownWord, id));
  return word;
}

// Both words exist and the end word does not start before the start word.
[[nodiscard]] std::expected<void, EditError> require_word_range(const SourceTranscript& source,
                                                                WordId start, WordId end,
                                                                EditErrorKind reversed) {
  // The start word is looked up first, so when both ids are unknown the error names the start
  // word.
  auto first = require_word(source, start);
  if (!first) return std::unexpected(first.error());
  auto last = require_word(source, end);
  if (!last) return std::unexpected(last.error());
  // Order is judged by the words' start times, not by their ids. The test is strict, so the same
  // word at both ends passes and makes a one-word range.
  if ((*last)->start < (*first)->start) return std::unexpected(edit_error(reversed, start, end));
  return {};
}

// Returns a pointer to the record inside the map, so callers edit it in place. It stays valid
// until that record is erased, because std::map does not move its nodes. The caller supplies the
// error kind, since one template serves chapters, export ranges and labels.
template <class Key, class Record>
[[nodiscard]] std::expected<Record*, EditError> find_record(std::map<Key, Record>& records, Key id,
                                                            EditErrorKind unknown) {
  auto it = records.find(id);
  if (it == records.end()) return std::unexpected(edit_error(unknown, id));
  return &it->second;
}

// The previous title.
template <class Key, class Record>
[[nodiscard]] std::expected<std::string, EditError> rename_record(std::map<Key, Record>& records,
                                                                  Key id, const std::string& title,
                                                                  EditErrorKind unknown) {
  auto record = find_record(records, id, unknown);
  if (!record) return std::unexpected(record.error());
  // Stores the new title and hands out the old one in a single step. The caller needs the old
  // title to build the inverse rename.
  return std::exchange((*record)->title, title);
}

// Carries the new span into retime_record and the replaced span back out of it.
struct WordSpan {
  WordId start = 0;
  WordId end = 0;
};

// The previous start and end words; the words are checked before the record.
template <class Key, class Record>
[[nodiscard]] std::expected<WordSpan, EditError> retime_record(std::map<Key, Record>& records,
                                                               const SourceTranscript& source,
                                                               Key id, WordSpan words,
                                                               EditErrorKind reversed,
                                                               EditErrorKind unknown) {
  // With a reversed span and an unknown record, the reversal is what gets reported: words 14..12
  // on a missing range 42 give the `reversed` error, not the `unknown` one.
  if (auto ok = require_word_range(source, words.start, words.end, reversed); !ok) {
    return std::unexpected(ok.error());
  }
  auto record = find_record(records, id, unknown);
  if (!record) return std::unexpected(record.error());
  // Both lookups have passed by now, so start and end change together and no refusal can leave a
  // record with only one of them moved.
  return WordSpan{std::exchange((*record)->start, words.start),
                  std::exchange((*record)->end, words.end)};
}

// Removes a record and gives it to the caller, whose restoring inverse needs its contents. The
// record is moved out before the erase because the pointer from find_record dangles afterwards.
template <class Key, class Record>
[[nodiscard]] std::expected<Record, EditError> take_record(std::map<Key, Record>& records, Key id,
                                                           EditErrorKind unknown) {
  auto record = find_record(records, id, unknown);
  if (!record) return std::unexpected(record.error());
  Record taken = std::move(**record);
  records.erase(id);
  return taken;
}

// Lets call sites pass a bare alternative such as DeleteChapter: the parameter converts it to
// AnnotationCommand, and the body wraps that in Command.
Command annotation(AnnotationCommand command) {
  return Command{std::move(command)};
}

// Setting a correction inserts or overwrites, so its inverse depends on what was there: a clear if
// the word had none, otherwise a set with the earlier text.
[[nodiscard]] CommandResult apply_correction(EditState& state, const SourceTranscript& source,
                                             const CorrectionCommand& command) {
  return std::visit(
      Overloaded{
          [&](const CorrectWord& c) -> CommandResult {
            if (auto word = require_word(source, c.word); !word) {
              return std::unexpected(word.error());
            }
            // try_emplace leaves an existing entry alone, so the earlier text is still there to be
            // exchanged below. With "Uno" on word 11, setting "One" takes the second return and
            // yields CorrectWord{11, "Uno"}.
            auto [it, inserted] = state.corrections.try_emplace(c.word, c.text);
            if (inserted) return Command{CorrectionCommand{ClearCorrection{c.word}}};
            return Command{
                CorrectionCommand{CorrectWord{c.word, std::exchange(it->second, c.text)}}};
          },
          [&](const ClearCorrection& c) -> CommandResult {
            // The word is not looked up in the transcript here, so an id that has no correction
            // gives NothingToClear whether or not the word exists.
            auto it = state.corrections.find(c.word);
            if (it == state.corrections.end()) {
              return std::unexpected(edit_error(EditErrorKind::NothingToClear, c.word));
            }
            // The text has to be moved into the inverse before the erase, which destroys the
            // string and invalidates the iterator.
            Command inverse{CorrectionCommand{CorrectWord{c.word, std::move(it->second)}}};
            state.corrections.erase(it);
            return inverse;
          },
      },
      command);
}

// Inserts a record whose words passed their checks; its inverse deletes it.
template <class Key, class Record>
[[nodiscard]] CommandResult add_record(std::map<Key, Record>& records, Key id, Record record,
                                       EditErrorKind duplicate, AnnotationCommand inverse) {
  // The duplicate check and the insertion are one step. When the id is taken, try_emplace keeps
  // the existing record as it is, and the prepared inverse is dropped.
  if (!records.try_emplace(id, std::move(record)).second) {
    return std::unexpected(edit_error(duplicate, id));
  }
  return annotation(std::move(inverse));
}

[[nodiscard]] CommandResult add_chapter(EditState& state, const SourceTranscript& source,
                                        ChapterId id, WordId word, const std::string& title) {
  // The word is checked before the id, so adding chapter 1 at unknown word 99 reports UnknownWord
  // even if chapter 1 already exists.
  if (auto found = require_word(source, word); !found) return std::unexpected(found.error());
  return add_record(state.chapters, id, Chapter{word, title}, EditErrorKind::DuplicateChapter,
                    DeleteChapter{id});
}

[[nodiscard]] CommandResult add_export_range(EditState& state, const SourceTranscript& source,
                                             ExportRangeId id, WordSpan words,
                                             const std::string& title) {
  // Checks both words and their order before add_record looks at the id, so a reversed range under
  // a taken id is reported as reversed.
  auto checked =
      require_word_range(source, words.start, words.end, EditErrorKind::ExportRangeReversed);
  if (!checked) return std::unexpected(checked.error());
  return add_record(state.export_ranges, id, ExportRange{words.start, words.end, title},
                    EditErrorKind::DuplicateExportRange, DeleteExportRange{id});
}

[[nodiscard]] CommandResult add_label(EditState& state, const SourceTranscript& source, LabelId id,
                                      WordSpan words, const std::string& title,
                                      const std::optional<std::string>& note) {
  auto checked = require_word_range(source, words.start, words.end, EditErrorKind::LabelReversed);
  if (!checked) return std::unexpected(checked.error());
  // The note is stored as an optional, which keeps a label without a note distinct from one whose
  // note is an empty text.
  return add_record(state.labels, id, Label{words.start, words.end, title, note},
                    EditErrorKind::DuplicateLabel, DeleteLabel{id});
}

// Each handler makes its change through the helpers above and builds the inverse from the value
// they hand back. std::visit needs one result type for all handlers: those that return either an
// error or a command spell out CommandResult, the others get it from the add functions.
[[nodiscard]] CommandResult apply_annotation(EditState& state, const SourceTranscript& source,
                                             const AnnotationCommand& command) {
  using enum EditErrorKind;
  return std::visit(
      Overloaded{
          // Chapters.
          [&](const AddChapter& c) { return add_chapter(state, source, c.id, c.word, c.title); },
          [&](const RestoreChapter& c) {
            // A restore passes the same checks as an add, so it is refused as a duplicate if the
            // id has been used again since the delete. Its own inverse is a DeleteChapter.
            return add_chapter(state, source, c.id, c.word, c.title);
          },
          [&](const RenameChapter& c) -> CommandResult {
            auto previous = rename_record(state.chapters, c.id, c.title, UnknownChapter);
            if (!previous) return std::unexpected(previous.error());
            return annotation(RenameChapter{c.id, *std::move(previous)});
          },
          [&](const MoveChapter& c) -> CommandResult {
            if (auto word = require_word(source, c.word); !word) {
              return std::unexpected(word.error());
            }
            // The anchor is exchanged only after both the word and the chapter have been found,
            // and the old anchor becomes the target of the inverse move.
            auto chapter = find_record(state.chapters, c.id, UnknownChapter);
            if (!chapter) return std::unexpected(chapter.error());
            return annotation(MoveChapter{c.id, std::exchange((*chapter)->anchor, c.word)});
          },
          [&](const DeleteChapter& c) -> CommandResult {
            auto chapter = take_record(state.chapters, c.id, UnknownChapter);
            if (!chapter) return std::unexpected(chapter.error());
            // `chapter` is now the only holder of the record, so its title can be moved out.
            // Deleting chapter 1 at word 11 titled X yields RestoreChapter{1, 11, "X"}.
            return annotation(RestoreChapter{c.id, chapter->anchor, std::move(chapter->title)});
          },
          // Export ranges.
          [&](const AddExportRange& c) {
            return add_export_range(state, source, c.id, {c.start_word, c.end_word}, c.title);
          },
          [&](const RestoreExportRange& c) {
            return add_export_range(state, source, c.id, {c.start_word, c.end_word}, c.title);
          },
          [&](const RenameExportRange& c) -> CommandResult {
            auto previous = rename_record(state.export_ranges, c.id, c.title, UnknownExportRange);
            if (!previous) return std::unexpected(previous.error());
            return annotation(RenameExportRange{c.id, *std::move(previous)});
          },
          [&](const RetimeExportRange& c) -> CommandResult {
            auto previous =
                retime_record(state.export_ranges, source, c.id, {c.start_word, c.end_word},
                              ExportRangeReversed, UnknownExportRange);
            if (!previous) return std::unexpected(previous.error());
            // Retiming range 2 from words 11..12 to 12..14 returns RetimeExportRange{2, 11, 12}.
            return annotation(RetimeExportRange{c.id, previous->start, previous->end});
          },
          [&](const DeleteExportRange& c) -> CommandResult {
            auto range = take_record(state.export_ranges, c.id, UnknownExportRange);
            if (!range) return std::unexpected(range.error());
            return annotation(
                RestoreExportRange{c.id, range->start, range->end, std::move(range->title)});
          },
          // Labels.
          [&](const AddLabel& c) {
            return add_label(state, source, c.id, {c.start_word, c.end_word}, c.title, c.note);
          },
          [&](const RestoreLabel& c) {
            return add_label(state, source, c.id, {c.start_word, c.end_word}, c.title, c.note);
          },
          [&](const RenameLabel& c) -> CommandResult {
            auto previous = rename_record(state.labels, c.id, c.title, UnknownLabel);
            if (!previous) return std::unexpected(previous.error());
            return annotation(RenameLabel{c.id, *std::move(previous)});
          },
          [&](const SetLabelNote& c) -> CommandResult {
            auto label = find_record(state.labels, c.id, UnknownLabel);
            if (!label) return std::unexpected(label.error());
            // The optional is exchanged whole, so clearing a note gives an inverse that sets it
            // again, and setting a first note gives one that clears it.
            return annotation(SetLabelNote{c.id, std::exchange((*label)->note, c.note)});
          },
          [&](const RetimeLabel& c) -> CommandResult {
            auto previous = retime_record(state.labels, source, c.id, {c.start_word, c.end_word},
                                          LabelReversed, UnknownLabel);
            if (!previous) return std::unexpected(previous.error());
            return annotation(RetimeLabel{c.id, previous->start, previous->end});
          },
          [&](const DeleteLabel& c) -> CommandResult {
            auto label = take_record(state.labels, c.id, UnknownLabel);
            if (!label) return std::unexpected(label.error());
            return annotation(RestoreLabel{c.id, label->start, label->end, std::move(label->title),
                                           std::move(label->note)});
          },
      },
      command);
}

// A missing timeline stops at the assert in debug builds; with asserts compiled out, the fallback
// is returned. That fallback is static because the function returns a reference, which must
// outlive the call.
const Timeline& timeline_of(const EditState& state) {
  // Inside an edit model the timeline is always there; an edit state without
  // one reads as an empty timeline.
  static const Timeline kNoTimeline{};
  assert(state.timeline.has_value());
  return state.timeline ? state.timeline->timeline : kNoTimeline;
}

// Runs the members in order on the live state, so a later member sees what earlier ones did. The
// timeline does not advance between members, so each timeline inverse is read from the timeline as
// it stood before the compound. An empty compound succeeds and returns an empty compound.
[[nodiscard]] CommandResult apply_compound(EditState& state, const SourceTranscript& source,
                                           const WordTimeIndex& word_times,
                                           const Compound& compound,
                                           TimelineInverses timeline_inverses) {
  // The timeline is only read here, so the annotation maps are all a refusal
  // has to put back.
  EditState saved{state.corrections, state.chapters, state.export_ranges, state.labels,
                  std::nullopt};
  std::vector<Command> inverses;
  inverses.reserve(compound.commands.size());
  for (const Command& member : compound.commands) {
    // Goes back through the dispatcher, so compounds can nest. An inner refusal restores the inner
    // starting state, then this level restores its own.
    auto inverse = apply_to_edit_state(state, source, word_times, member, timeline_inverses);
    if (!inverse) {
      // `saved` was built without a timeline, so the live one must be moved into it first;
      // otherwise the assignment below would discard it.
      saved.timeline = std::move(state.timeline);
      state = std::move(saved);
      return std::unexpected(inverse.error());
    }
    inverses.push_back(*std::move(inverse));
  }
  // Undo has to run last change first. Renaming X to A and then to B collects the inverses "to X",
  // "to A"; reversed, they pass through A and end at X, while the collected order would end at A.
  std::ranges::reverse(inverses);
  return Command{Compound{std::move(inverses)}};
}

}  // namespace

std::expected<Command, EditError> apply_to_edit_state(EditState& state,
                                                      const SourceTranscript& source,
                                                      const WordTimeIndex& word_times,
                                                      const Command& command,
                                                      TimelineInverses timeline_inverses) {
  return std::visit(
      Overloaded{
          [&](const CorrectionCommand& c) { return apply_correction(state, source, c); },
          [&](const AnnotationCommand& c) { return apply_annotation(state, source, c); },
          [&](const Compound& c) {
            return apply_compound(state, source, word_times, c, timeline_inverses);
          },
          [&](const StructuralCommand& c) -> CommandResult {
            // An empty Compound stands in for the inverse that was not computed. It is a valid
            // command whose application changes nothing.
            if (timeline_inverses == TimelineInverses::Skip) return Command{Compound{}};
            return timeline_command_inverse(timeline_of(state), source, word_times, c);
          },
          [&](const auto& family) -> CommandResult {
            if (timeline_inverses == TimelineInverses::Skip) return Command{Compound{}};
            return timeline_command_inverse(timeline_of(state), source, family);
          },
      },
      command.value);
}

}  // namespace vc
