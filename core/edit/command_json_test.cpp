/*
 * Checks the JSON form of edit commands from both sides: the exact text the writer gives, and what
 * the reader takes or refuses. Two helpers stand for the two ways in: read_back takes a text
 * through buffered content, from_request takes it through a value tree, and both write the
 * resulting command out again so that a table row needs just an input and an expected string. A
 * shared list of samples, one or more for each variant, feeds the round trips, and a separate test
 * ties that list to the name tables. Since the whole-command reader drops the families' reasons,
 * those are tested by calling the family readers directly. The tests share constants alone, so
 * they may run in any order.
 */
#include "core/edit/command_json.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/overloaded.h"
#include "core/json/json_testing.h"

namespace vc {
namespace {

using JsonCase = json_testing::Case;
using json_testing::content_failure;
using json_testing::value_failure;

// What the text reads as, written back canonically, or the failure text.
std::string read_back(std::string_view text) {
  // Success and failure both come back as a string, so a table can mix accepted and refused
  // inputs. Accepted input is normalised on the way: array form, variant indexes and member order
  // vanish, and ["BladeAt",[3,2]] returns as {"kind":"BladeAt","at":{"num":3,"den":2}}.
  auto command = parse_command_json(text);
  return command ? write_command_json(*command) : command.error().text();
}

// Shared parts of the samples. Their numbers reappear literally in the expected texts below, for
// instance kSeam as start 9/2 and end 5/1, so a change here must be carried into those strings.
const Rational kHalf{1, 2};
const TimeRange kSeam{{9, 2}, {5, 1}};
const TransitionSpec kFade{TransitionKind::Crossfade, {1, 100}};
// The last, empty pair of braces leaves the style's optional background unset. The exact-text test
// and the value-tree test both rely on that to show that an unset background is left out
// altogether.
const ConnectedText kHello{"Hello", {CaptionPreset::Box, TextFont::Bold, {255, 255, 255, 255}, {}}};

// The positional values are, in order, id 4, clip 7, at 5/2, duration 3/1, lane 1 and a frame of
// cx 500, cy 500, size 250, as the AddConnectedClip row of the exact-text test spells out.
// Reordering the fields of the struct would shift them.
ConnectedClip connected_clip(ConnectedContent content) {
  return {4, 7, {5, 2}, {3, 1}, 1, {500, 500, 250}, std::move(content)};
}

// One command of every variant of every family, with values the reader must keep
// exactly as written: unreduced, zero-denominator and negative parts, extreme
// ids, escapes, and optional fields both absent and present.
std::vector<Command> every_variant() {
  // Each entry names its family around the variant, which fixes both indexes that the coverage
  // test records. A new variant in a name table needs an entry here, or that test fails. The
  // smallest 64-bit id is written as -9223372036854775807 - 1 because 9223372036854775808 does not
  // fit a signed 64-bit literal, and the minus sign would be applied only afterwards.
  return {
      StructuralCommand{DeleteWords{{5, -6, 9223372036854775807}}},
      StructuralCommand{ToggleStrike{{{4, 8}, {1, 0}}}},
      StructuralCommand{BladeAt{{3, 2}}},
      StructuralCommand{HealAt{{-1, -3}}},
      StructuralCommand{TrimBoundary{{5, 1}, {1, 10}, Direction::Later}},
      StructuralCommand{NudgeCutPoint{{7, 1}, {1, 30}, Direction::Earlier}},
      StructuralCommand{RestoreRegion{kSeam}},
      StructuralCommand{RestoreStrike{kSeam}},
      StructuralCommand{TrimClipIn{3, kHalf, TrimCut::Disable}},
      StructuralCommand{TrimClipOut{3, kHalf, TrimCut::Remove}},
      StructuralCommand{DeleteClips{{}, TrimCut::Remove}},
      StructuralCommand{MoveClips{4, 6, std::nullopt}},
      StructuralCommand{RollEdit{-9223372036854775807 - 1, kHalf, TrimCut::Disable}},
      CorrectionCommand{CorrectWord{7, "a\"b\\c\n\t/\x1f\xc3\xa9"}},
      CorrectionCommand{ClearCorrection{7}},
      AnnotationCommand{AddChapter{3, 120, "Intro"}},
      AnnotationCommand{RenameChapter{3, ""}},
      AnnotationCommand{MoveChapter{3, 121}},
      AnnotationCommand{DeleteChapter{3}},
      AnnotationCommand{RestoreChapter{3, 120, "Intro"}},
      AnnotationCommand{AddExportRange{1, 10, 99, "Cut"}},
      AnnotationCommand{RenameExportRange{1, "Cut 2"}},
      AnnotationCommand{RetimeExportRange{1, 10, 99}},
      AnnotationCommand{DeleteExportRange{1}},
      AnnotationCommand{RestoreExportRange{1, 10, 99, "Cut"}},
      AnnotationCommand{AddLabel{2, 40, 52, "Quote", std::nullopt}},
      AnnotationCommand{RenameLabel{2, "Quote"}},
      AnnotationCommand{SetLabelNote{2, ""}},
      AnnotationCommand{RetimeLabel{2, 40, 53}},
      AnnotationCommand{DeleteLabel{2}},
      AnnotationCommand{RestoreLabel{2, 40, 52, "Quote", "note"}},
      TransitionCommand{SetTransition{kSeam, TransitionFacet::Audio, kFade}},
      TransitionCommand{RemoveTransition{kSeam, TransitionFacet::Video}},
      TransitionCommand{SetTailTransition{7, TransitionFacet::Video, kFade}},
      TransitionCommand{RemoveTailTransition{7, TransitionFacet::Audio}},
      FramingCommand{SetClipZoom{5, ClipZoom{200, {{1, 2}, {2, 3}}}}},
      FramingCommand{SetClipZoom{5, std::nullopt}},
      ConnectedCommand{AddConnectedClip{connected_clip(kHello)}},
      ConnectedCommand{MoveConnectedClip{4, 8, {1, 1}}},
      ConnectedCommand{SetConnectedClipDuration{4, {0, 1}}},
      ConnectedCommand{SetConnectedClipLane{4, 4294967295}},
      ConnectedCommand{SetConnectedClipFrame{4, {65535, 0, 10000}}},
      ConnectedCommand{SetConnectedClipContent{
          4,
          ConnectedText{
              "", {CaptionPreset::WordByWord, TextFont::Medium, {1, 2, 3, 4}, Rgba{5, 6, 7, 8}}}}},
      ConnectedCommand{SetConnectedClipContent{4, ConnectedImage{17}}},
      ConnectedCommand{SetConnectedClipContent{4, ConnectedVideo{-17}}},
      ConnectedCommand{DeleteConnectedClip{4}},
  };
}

// Adds lists to the single samples: an empty one, a nested one and a flat one holding every
// sample. They exercise the recursive paths of the writer, the tree builder and both readers.
std::vector<Command> with_compounds() {
  std::vector<Command> commands = every_variant();
  Compound all{every_variant()};
  commands.push_back(Compound{});
  // The shape is [[], [all, [all]]], where all is itself an array. It puts an empty list beside a
  // full one and places the same list at two depths, so lost or merged nesting shows up in the
  // comparison.
  commands.push_back(Compound{{Compound{}, Compound{{all, Compound{{all}}}}}});
  // The move has to stay last, because the nested list above copies all twice and would otherwise
  // copy a moved-from value.
  commands.push_back(std::move(all));
  return commands;
}

// Guards the sample list itself. Without this check a new variant could be added to the model and
// its name table while the round-trip tests went on passing without ever touching it.
TEST(CommandJson, SamplesCoverEveryVariant) {
  // Holds pairs of family index and variant index. Two samples of one variant, such as SetClipZoom
  // with and without a zoom, fall together into a single pair.
  std::set<std::pair<size_t, size_t>> seen;
  for (const Command& command : every_variant()) {
    // The outer index comes from the command and the inner one from the family. A Compound has no
    // inner variant to record, so it gets an overload of its own that does nothing.
    std::visit(Overloaded{[](const Compound&) {},
                          [&](const auto& family) {
                            seen.insert({command.value.index(), family.index()});
                          }},
               command.value);
  }
  // The order must match the alternatives of CommandVariant, since the position in this array is
  // compared with command.value.index(). Taking the sizes from the name tables means that a longer
  // table raises the demand on the samples by itself.
  const size_t counts[] = {kStructuralNames.size(), kCorrectionNames.size(),
                           kAnnotationNames.size(), kTransitionNames.size(),
                           kFramingNames.size(),    kConnectedNames.size()};
  for (size_t family = 0; family < std::size(counts); ++family) {
    for (size_t variant = 0; variant < counts[family]; ++variant) {
      // The message gives the missing pair, so 2/13 means that the third family,
      // AnnotationCommand, has no sample of its fourteenth variant, RetimeLabel.
      EXPECT_TRUE(seen.contains({family, variant})) << family << "/" << variant;
    }
  }
}

// Follows each sample around a full circle: command to text, text to command, and both of them to
// a value tree. A field missing from a record would make the command read back differ from the
// sample or be refused.
TEST(CommandJson, ReadsBackWhatItWritesAndBuildsTheSameValueTree) {
  for (const Command& command : with_compounds()) {
    const std::string text = write_command_json(command);
    SCOPED_TRACE(text);
    auto read = parse_command_json(text);
    // Stops the test at the first sample that cannot be read, because the lines below dereference
    // the result. The trace set above shows which text it was.
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, command);
    // Rational equality is by value; the parts must survive as written too.
    EXPECT_EQ(write_command_json(*read), text);
    // Two trees are compared with this one. The first is built from the command read back, the
    // second is parsed straight from the text. The second shows that the tree builder and the text
    // writer, which are separate code, agree on members and values.
    const Value tree = command_to_value(command);
    EXPECT_EQ(command_to_value(*read), tree);
    auto tree_of_text = parse_value(text);
    ASSERT_TRUE(tree_of_text);
    EXPECT_EQ(*tree_of_text, tree);
  }
}

// The round trips would still pass if writer and reader changed a name together, yet texts already
// in an undo log would no longer read. Literal expected strings pin the names, the field order and
// the spacing.
TEST(CommandJson, WritesTheExactText) {
  const std::pair<Command, std::string_view> cases[] = {
      {StructuralCommand{BladeAt{{3, 2}}}, R"({"kind":"BladeAt","at":{"num":3,"den":2}})"},
      {StructuralCommand{MoveClips{4, 6, std::nullopt}},
       R"({"kind":"MoveClips","first":4,"last":6,"before":null})"},
      {StructuralCommand{MoveClips{4, 6, 2}},
       R"({"kind":"MoveClips","first":4,"last":6,"before":2})"},
      {Compound{{StructuralCommand{HealAt{{1, 1}}}, StructuralCommand{BladeAt{{3, 2}}}}},
       R"([{"kind":"HealAt","at":{"num":1,"den":1}},{"kind":"BladeAt","at":{"num":3,"den":2}}])"},
      {Compound{}, "[]"},
      {StructuralCommand{TrimBoundary{{5, 1}, {1, 10}, Direction::Later}},
       R"({"kind":"TrimBoundary","boundary":{"num":5,"den":1},"by":{"num":1,"den":10},"dir":"later"})"},
      {StructuralCommand{DeleteClips{{3, 4}, TrimCut::Remove}},
       R"({"kind":"DeleteClips","clips":[3,4],"cut":"remove"})"},
      {CorrectionCommand{CorrectWord{7, "Hello"}},
       R"({"kind":"CorrectWord","word":7,"text":"Hello"})"},
      {CorrectionCommand{CorrectWord{7, "a\nb/\xc3\xa9\x1f\x7f"}},
       "{\"kind\":\"CorrectWord\",\"word\":7,\"text\":\"a\\nb/\xc3\xa9\\u001f\x7f\"}"},
      {TransitionCommand{SetTransition{kSeam, TransitionFacet::Audio, kFade}},
       R"({"kind":"SetTransition","seam":{"start":{"num":9,"den":2},"end":{"num":5,"den":1}},)"
       R"("facet":"audio","spec":{"kind":"crossfade","duration":{"num":1,"den":100}}})"},
      {FramingCommand{SetClipZoom{5, std::nullopt}},
       R"({"kind":"SetClipZoom","clip":5,"zoom":null})"},
      {AnnotationCommand{AddChapter{3, 120, "Intro"}},
       R"({"kind":"AddChapter","id":3,"word":120,"title":"Intro"})"},
      {AnnotationCommand{AddLabel{2, 40, 52, "Quote", std::nullopt}},
       R"({"kind":"AddLabel","id":2,"start_word":40,"end_word":52,"title":"Quote","note":null})"},
      {AnnotationCommand{RetimeExportRange{1, 10, 99}},
       R"({"kind":"RetimeClip","id":1,"start_word":10,"end_word":99})"},
      {ConnectedCommand{SetConnectedClipLane{4, 2}},
       R"({"kind":"SetConnectedClipLane","id":4,"lane":2})"},
      {ConnectedCommand{SetConnectedClipContent{4, ConnectedImage{17}}},
       R"({"kind":"SetConnectedClipContent","id":4,"content":{"kind":"image","asset":17}})"},
      {ConnectedCommand{AddConnectedClip{connected_clip(kHello)}},
       R"({"kind":"AddConnectedClip","connected":{"id":4,"clip":7,"at":{"num":5,"den":2},)"
       R"("duration":{"num":3,"den":1},"lane":1,"frame":{"cx":500,"cy":500,"size":250},)"
       R"("content":{"kind":"text","text":"Hello","style":{"look":"box","font":"bold",)"
       R"("textColor":{"r":255,"g":255,"b":255,"a":255}}}}})"},
  };
  for (const auto& [command, text] : cases) EXPECT_EQ(write_command_json(command), text);
}

// Every export-range variant keeps its own name in the model and a clip name on
// the wire.
TEST(CommandJson, ExportRangesTravelAsClips) {
  // Default-constructed commands are enough here, since just the tag is under test and the other
  // fields never decide the outcome.
  const std::pair<Command, std::string_view> cases[] = {
      {AnnotationCommand{AddExportRange{}}, "AddClip"},
      {AnnotationCommand{RenameExportRange{}}, "RenameClip"},
      {AnnotationCommand{RetimeExportRange{}}, "RetimeClip"},
      {AnnotationCommand{DeleteExportRange{}}, "DeleteClip"},
      {AnnotationCommand{RestoreExportRange{}}, "RestoreClip"},
  };
  for (const auto& [command, wire] : cases) {
    // The expected name is also what an undo entry shows as its kind, because undo_entry_kind
    // copies the tag string from the tree without translating it.
    EXPECT_EQ(undo_entry_kind(command_to_value(command)), wire);
    // The tag is the first member written, so find meets the wire name there and not in a later
    // field. For the first row, {"kind":"AddClip",... becomes {"kind":"AddExportRange",... with
    // the remaining members untouched, so the refusal can come from the name alone.
    std::string renamed = write_command_json(command);
    renamed.replace(renamed.find(wire), wire.size(), command_variant_name(command));
    EXPECT_EQ(read_back(renamed), kCommandMismatch) << renamed;
  }
}

// Whatever went wrong, a refused command carries this one text. A row that expects it proves that
// no alternative read the input, but not why.
constexpr std::string_view kMismatch = kCommandMismatch;

// Pins the order of the alternatives. Where a tag is an index, or input could be taken either as
// one command or as a list, the order decides the result, so reordering the families or the
// variants within one would change what stored input means.
TEST(CommandJson, ReaderTakesTheFirstAlternativeThatReads) {
  // An index is tried in each family in turn until the fields fit. With {"kind":0,"clip":3}, the
  // variants at index 0 of the first four families lack words, word, id and seam, and
  // FramingCommand then reads a SetClipZoom. Index 13 is out of range for the 13 structural
  // variants but is RetimeLabel among the 16 annotation ones. Index 16 fits no family.
  const JsonCase cases[] = {
      // The tag anywhere, by name or index; unknown members skipped, repeats too.
      {R"({"at":{"num":3,"den":2},"kind":"BladeAt"})",
       R"({"kind":"BladeAt","at":{"num":3,"den":2}})"},
      {R"({"kind":"HealAt","at":[1,1],"by":5,"by":6})",
       R"({"kind":"HealAt","at":{"num":1,"den":1}})"},
      {R"({"kind":0,"words":[5,6]})", R"({"kind":"DeleteWords","words":[5,6]})"},
      {R"({"kind":0,"word":5,"text":"x"})", R"({"kind":"CorrectWord","word":5,"text":"x"})"},
      {R"({"kind":0,"clip":3})", R"({"kind":"SetClipZoom","clip":3,"zoom":null})"},
      {R"({"kind":3,"id":5})", R"({"kind":"DeleteChapter","id":5})"},
      {R"({"kind":13,"id":1,"start_word":2,"end_word":3})",
       R"({"kind":"RetimeLabel","id":1,"start_word":2,"end_word":3})"},
      {R"({"kind":5,"id":1,"start_word":10,"end_word":99,"title":"x"})",
       R"({"kind":"AddClip","id":1,"start_word":10,"end_word":99,"title":"x"})"},
      {R"({"kind":2,"clip":7,"facet":"audio","spec":{"kind":"crossfade","duration":[1,100]}})",
       R"({"kind":"SetTailTransition","clip":7,"facet":"audio",)"
       R"("spec":{"kind":"crossfade","duration":{"num":1,"den":100}}})"},
      {R"({"kind":16,"id":5})", kMismatch},
      {R"({"kind":13})", kMismatch},
      // An array is a single command first; only then a Compound.
      {R"(["BladeAt",{"num":3,"den":2}])", R"({"kind":"BladeAt","at":{"num":3,"den":2}})"},
      {R"(["CorrectWord",7,"Hello"])", R"({"kind":"CorrectWord","word":7,"text":"Hello"})"},
      {R"(["DeleteConnectedClip",5])", R"({"kind":"DeleteConnectedClip","id":5})"},
      {"[]", "[]"},
      {R"([[{"kind":"DeleteConnectedClip","id":5}]])",
       R"([[{"kind":"DeleteConnectedClip","id":5}]])"},
      {R"([{"kind":"DeleteConnectedClip","id":5},{"kind":"Unknown"}])", kMismatch},
      // Names are whole, case-sensitive wire names.
      {R"({"kind":"AddExportRange","id":1,"start_word":2,"end_word":3,"title":"x"})", kMismatch},
      {R"({"kind":"addClip","id":1,"start_word":2,"end_word":3,"title":"x"})", kMismatch},
      {R"({"kind":"AddChapter ","id":1,"word":2,"title":"x"})", kMismatch},
      {R"({"kind":"DeleteClip","id":1})", R"({"kind":"DeleteClip","id":1})"},
      {R"({"kind":"SetClipZoom","kind":"SetClipZoom","clip":3})", kMismatch},
      {R"({"kind":"SetClipZoom","clip":3,"clip":4})", kMismatch},
      {R"({"kind":"SetClipZoom","clip":3.0})", kMismatch},
      {R"({"kind":"SetClipZoom","clip":"3"})", kMismatch},
      {R"({"kind":"SetTransition","seam":[[1,1],[2,1]],"facet":"Audio","spec":["crossfade",[1,1]]})",
       kMismatch},
      {R"({"kind":"SetTransition","seam":[[1,1],[2,1]],"facet":"audio","spec":["crossfade",[1,1]]})",
       R"({"kind":"SetTransition","seam":{"start":{"num":1,"den":1},"end":{"num":2,"den":1}},)"
       R"("facet":"audio","spec":{"kind":"crossfade","duration":{"num":1,"den":1}}})"},
      {R"({"kind":-1,"words":[]})", kMismatch},
      {R"({"kind":0.0,"words":[]})", kMismatch},
      {R"({"kind":null,"words":[]})", kMismatch},
      {R"({"words":[]})", kMismatch},
      {"null", kMismatch},
      {"true", kMismatch},
      {"5", kMismatch},
      {R"("BladeAt")", kMismatch},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Accepted rows expect the canonical text and not the input, which shows which variant won
    // even when the tag was only a number.
    EXPECT_EQ(read_back(c.text), c.expected);
  }
}

// Marks out how much the reader judges: presence, JSON type and integer width. A zero or negative
// denominator, a negative word and an empty word list pass through unchanged, which leaves their
// meaning to whoever applies the command.
TEST(CommandJson, ReaderChecksWidthsAndOptionalFieldsOnly) {
  // The width limits are probed just past their ends: 9223372036854775808 for a signed 64-bit id,
  // 4294967296 for a 32-bit lane, 65536 for a frame part and 256 for a zoom percent. In array form
  // a missing last element is refused even for an optional field, because position is the sole
  // thing that identifies it, so null must be written out.
  const JsonCase cases[] = {
      // Optional fields: absent or null in an object; in an array their element is due.
      {R"({"kind":"MoveClips","first":4,"last":6})",
       R"({"kind":"MoveClips","first":4,"last":6,"before":null})"},
      {R"(["MoveClips",4,6,null])", R"({"kind":"MoveClips","first":4,"last":6,"before":null})"},
      {R"(["MoveClips",4,6])", kMismatch},
      {R"(["SetClipZoom",5,null])", R"({"kind":"SetClipZoom","clip":5,"zoom":null})"},
      {R"(["SetClipZoom",5])", kMismatch},
      {R"(["AddLabel",2,40,52,"Quote",null])",
       R"({"kind":"AddLabel","id":2,"start_word":40,"end_word":52,"title":"Quote","note":null})"},
      {R"(["AddLabel",2,40,52,"Quote"])", kMismatch},
      {R"({"kind":"SetLabelNote","id":2})", R"({"kind":"SetLabelNote","id":2,"note":null})"},
      {R"({"kind":"SetLabelNote","id":2,"note":null,"note":"x"})", kMismatch},
      {R"({"kind":"SetLabelNote","note":"x"})", kMismatch},
      {R"({"kind":"AddChapter","id":3,"word":120})", kMismatch},
      {R"({"kind":"AddChapter","id":3,"word":120,"title":null})", kMismatch},
      {R"({"kind":"AddClip","id":1,"startWord":2,"end_word":3,"title":"x"})", kMismatch},
      {R"({"kind":"RenameChapter","id":1,"Title":"x","origin":"text"})", kMismatch},
      {R"(["TrimBoundary",[5,1],[1,10],"later"])",
       R"({"kind":"TrimBoundary","boundary":{"num":5,"den":1},"by":{"num":1,"den":10},"dir":"later"})"},
      {R"(["TrimBoundary",[5,1],[1,10],"later",1])", kMismatch},
      // The two meanings of "cut" follow the field's type.
      {R"({"kind":"TrimClipIn","clip":1,"to":[1,1],"cut":[1,1]})", kMismatch},
      {R"({"kind":"NudgeCutPoint","cut":"remove","by":[1,1],"dir":"later"})", kMismatch},
      {R"({"kind":"TrimClipIn","clip":1,"to":[1,1],"cut":"remove"})",
       R"({"kind":"TrimClipIn","clip":1,"to":{"num":1,"den":1},"cut":"remove"})"},
      {R"({"kind":"NudgeCutPoint","cut":[1,1],"by":[1,1],"dir":"later"})",
       R"({"kind":"NudgeCutPoint","cut":{"num":1,"den":1},"by":{"num":1,"den":1},"dir":"later"})"},
      // Integers: JSON integers within the field's width, nothing more.
      {R"({"kind":"ClearCorrection","word":1.0})", kMismatch},
      {R"({"kind":"ClearCorrection","word":"7"})", kMismatch},
      {R"({"kind":"ClearCorrection","word":-7})", R"({"kind":"ClearCorrection","word":-7})"},
      {R"({"kind":"DeleteLabel","id":9223372036854775807})",
       R"({"kind":"DeleteLabel","id":9223372036854775807})"},
      {R"({"kind":"DeleteLabel","id":9223372036854775808})", kMismatch},
      {R"({"kind":"SetConnectedClipLane","id":5,"lane":0})",
       R"({"kind":"SetConnectedClipLane","id":5,"lane":0})"},
      {R"({"kind":"SetConnectedClipLane","id":5,"lane":4294967296})", kMismatch},
      {R"({"kind":"SetConnectedClipLane","id":5,"lane":-1})", kMismatch},
      {R"({"kind":"SetConnectedClipFrame","id":5,"frame":[65536,0,1]})", kMismatch},
      {R"({"kind":"SetClipZoom","clip":5,"zoom":[256,[[1,2],[1,2]]]})", kMismatch},
      {R"({"kind":"SetClipZoom","clip":5,"zoom":[200,[[1,2],[1,2]]]})",
       R"({"kind":"SetClipZoom","clip":5,"zoom":{"percent":200,"anchor":{"x":{"num":1,"den":2},"y":{"num":1,"den":2}}}})"},
      // Rationals are taken as written.
      {R"({"kind":"BladeAt","at":{"num":1,"den":0}})",
       R"({"kind":"BladeAt","at":{"num":1,"den":0}})"},
      {R"({"kind":"BladeAt","at":[4,-8]})", R"({"kind":"BladeAt","at":{"num":4,"den":-8}})"},
      {R"({"kind":"DeleteWords","words":[]})", R"({"kind":"DeleteWords","words":[]})"},
      {R"({"kind":"DeleteConnectedClip","id":5,"note":"x"})",
       R"({"kind":"DeleteConnectedClip","id":5})"},
      // The content's own tag may be an index inside a command; its style's background may be left
      // off.
      {R"({"kind":"SetConnectedClipContent","id":4,"content":{"kind":1,"asset":9}})",
       R"({"kind":"SetConnectedClipContent","id":4,"content":{"kind":"image","asset":9}})"},
      {R"({"kind":"SetConnectedClipContent","id":4,"content":["text","a",["box","bold",[1,2,3,4]]]})",
       R"({"kind":"SetConnectedClipContent","id":4,"content":{"kind":"text","text":"a",)"
       R"("style":{"look":"box","font":"bold","textColor":{"r":1,"g":2,"b":3,"a":4}}}})"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused row such as ["MoveClips",4,6] has failed twice: the family finds an element
    // missing, and the list reader then finds that the string "MoveClips" is no command.
    EXPECT_EQ(read_back(c.text), c.expected);
  }
}

// Failures of syntax and nesting arise while the value is being buffered, before an alternative is
// tried. They therefore keep their own text and position and do not turn into the general
// mismatch.
TEST(CommandJson, TextFailuresComeFromTheJsonReader) {
  // Columns count from 1 and point at the offending character. In the third row the closing brace
  // is character 31, a space follows, and the stray x is character 33. At the end of input the
  // column is that of the last character read, or 0 if there was none.
  const JsonCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"kind":"DeleteChapter","id":1} x)", "trailing characters at line 1 column 33"},
      {R"({"kind":"DeleteChapter","id":1,})", "trailing comma at line 1 column 32"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_back(c.text), c.expected);
  }
  // Whitespace is accepted on both sides of the command, including the carriage return, newline
  // and tab after it.
  EXPECT_EQ(read_back(" {\"kind\":\"DeleteChapter\",\"id\":1}\r\n\t "),
            R"({"kind":"DeleteChapter","id":1})");
  // The whole value is buffered under the nesting limit before any family looks at it.
  const auto nested = [](size_t depth) {
    // Gives depth empty lists inside one another, so nested(2) is [[]]. Each level is a Compound,
    // and the text read back is the same as the input.
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The limit lies between these two lines: 127 open brackets are accepted, and the 128th is
  // refused at its own column.
  EXPECT_EQ(read_back(nested(127)), nested(127));
  EXPECT_EQ(read_back(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The object uses up one level, so 127 brackets inside it reach the limit. The text before them
  // is 35 characters long, and 35 + 127 gives column 162. The member x belongs to no field and
  // would be skipped by the family, yet its nesting still counts because buffering comes first.
  EXPECT_EQ(read_back(R"({"kind":"DeleteChapter","id":1,"x":)" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column 162");
}

// The refusals of one family, which the whole-command reader drops.
TEST(CommandJson, FamiliesRefuseWithTheirOwnTexts) {
  // Lengths count the elements after the tag, so ["DeleteLabel"] has length 0. Too few elements
  // name the variant as the model does (AddExportRange), although the input and the list of known
  // names use the wire name (AddClip). An index past the end is an invalid value, while a negative
  // one is an invalid type, as it cannot be an index at all.
  const JsonCase annotation[] = {
      {R"({"kind":16,"id":5})", "invalid value: integer `16`, expected variant index 0 <= i < 16"},
      {R"({"kind":-1,"id":5})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":"AddExportRange","id":5})",
       "unknown variant `AddExportRange`, expected one of `AddChapter`, `RenameChapter`, "
       "`MoveChapter`, `DeleteChapter`, `RestoreChapter`, `AddClip`, `RenameClip`, `RetimeClip`, "
       "`DeleteClip`, `RestoreClip`, `AddLabel`, `RenameLabel`, `SetLabelNote`, `RetimeLabel`, "
       "`DeleteLabel`, `RestoreLabel`"},
      {R"(["DeleteLabel"])",
       "invalid length 0, expected struct variant AnnotationCommand::DeleteLabel with 1 element"},
      {R"(["DeleteLabel",9,10])", "invalid length 2, expected 1 element in sequence"},
      {R"(["RetimeLabel",1,2])",
       "invalid length 2, expected struct variant AnnotationCommand::RetimeLabel with 3 elements"},
      {R"(["AddClip",1,2,3])",
       "invalid length 3, expected struct variant AnnotationCommand::AddExportRange with 4 "
       "elements"},
      {R"({"kind":"RenameLabel","id":2,"title":"a","title":"a"})", "duplicate field `title`"},
      {R"({"kind":"RenameChapter","id":1,"Title":"x"})", "missing field `title`"},
      {R"({"kind":"DeleteLabel","id":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"kind":"RenameLabel","id":1,"title":null})", "invalid type: null, expected a string"},
      {"[]", "missing field `kind`"},
      {"7", "invalid type: integer `7`, expected internally tagged enum AnnotationCommand"},
  };
  for (const JsonCase& c : annotation) {
    SCOPED_TRACE(c.text);
    // Calling the family's own reader bypasses the untagged reader, which would replace each of
    // these texts with the general mismatch.
    EXPECT_EQ(content_failure<AnnotationCommand>(c.text), c.expected);
  }
  // The same rules on a family of four variants. The last row shows that a refusal from a nested
  // record, here the spec, comes out unchanged, without the outer variant's name.
  const JsonCase others[] = {
      {R"(["SetTransition",[[1,1],[2,1]],"audio"])",
       "invalid length 2, expected struct variant TransitionCommand::SetTransition with 3 "
       "elements"},
      {R"(["RemoveTailTransition",1])",
       "invalid length 1, expected struct variant TransitionCommand::RemoveTailTransition with 2 "
       "elements"},
      {R"({"kind":4,"clip":1,"facet":"audio"})",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"({"kind":"SetTransition","seam":[[1,1],[2,1]],"facet":"audio","spec":5})",
       "invalid type: integer `5`, expected struct TransitionSpec"},
  };
  for (const JsonCase& c : others) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content_failure<TransitionCommand>(c.text), c.expected);
  }
  // In array form the zoom is due even though it is optional, so the clip alone counts as one
  // element of two.
  EXPECT_EQ(
      content_failure<FramingCommand>(R"(["SetClipZoom",3])"),
      "invalid length 1, expected struct variant FramingCommand::SetClipZoom with 2 elements");
  // With a single variant, 0 is the one valid index, and the range in the message shrinks to
  // match.
  EXPECT_EQ(content_failure<FramingCommand>(R"({"kind":1,"clip":3})"),
            "invalid value: integer `1`, expected variant index 0 <= i < 1");
  EXPECT_EQ(content_failure<ConnectedCommand>(R"(["AddConnectedClip"])"),
            "invalid length 0, expected struct variant ConnectedCommand::AddConnectedClip with 1 "
            "element");
  EXPECT_EQ(content_failure<ConnectedCommand>(R"(["MoveConnectedClip",1,2])"),
            "invalid length 2, expected struct variant ConnectedCommand::MoveConnectedClip with 3 "
            "elements");
  // Too many elements are worded differently from too few: the text gives the count that was
  // expected and leaves out the variant.
  EXPECT_EQ(content_failure<ConnectedCommand>(R"(["SetConnectedClipLane",1,2,3])"),
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(content_failure<StructuralCommand>(R"({"kind":13})"),
            "invalid value: integer `13`, expected variant index 0 <= i < 13");
  // A tag must be a string or an index. An array in its place is refused for its type, before the
  // word field is looked at.
  EXPECT_EQ(content_failure<CorrectionCommand>(R"({"kind":[],"word":1})"),
            "invalid type: sequence, expected variant identifier");
}

// ---- The value-tree road: a request's "command" ---------------------------------

// What a request's command decodes to, written back, or the refusal.
std::string from_request(std::string_view text) {
  // The text is only a handy way to write the tree. Parsing it first settles member order and
  // repeated keys, so deserialize_command sees each key once, unlike the buffered content behind
  // read_back.
  auto tree = parse_value(text);
  // The prefix separates a typing mistake in a test row from a refusal by the command reader,
  // which could otherwise be taken for an expected failure.
  if (!tree) return "bad test input: " + tree.error().text();
  auto command = deserialize_command(*tree);
  return command ? write_command_json(*command) : command.error().text();
}

// Covers the way a command takes in use: it arrives as a tree, is written to the log as text and
// is read back from there. The result must equal the first command after each step.
TEST(CommandValueRoad, EverySampleDecodesToAnEqualCommand) {
  for (const Command& command : with_compounds()) {
    const Value tree = command_to_value(command);
    // The tree is built directly and not parsed from text, so a failure here points to the tree
    // builder or the tree reader.
    auto read = deserialize_command(tree);
    ASSERT_TRUE(read) << write_command_json(command);
    EXPECT_EQ(*read, command);
    // Written to the undo log and read back by the text road: still equal.
    auto logged = parse_command_json(write_command_json(*read));
    // Checked before the dereference below. The written form of a command that was just decoded
    // has to be readable, or an undo entry could be stored and not restored.
    ASSERT_TRUE(logged);
    EXPECT_EQ(*logged, command);
  }
}

TEST(CommandValueRoad, TriesTheFamiliesInOrderThenTheList) {
  // Much the same ground as the text tables, because one template serves both input types. The
  // repeated kind is the row that differs: the tree keeps BladeAt, the last one. In
  // {"kind":2,"word":4}, index 2 is out of range for CorrectionCommand and FramingCommand, and the
  // other four families miss a field, so nothing reads it.
  const JsonCase cases[] = {
      {R"({"kind":"CorrectWord","word":7,"text":"Hello"})",
       R"({"kind":"CorrectWord","word":7,"text":"Hello"})"},
      {R"(["CorrectWord",7,"Hello"])", R"({"kind":"CorrectWord","word":7,"text":"Hello"})"},
      {R"({"word":7,"text":"Hello","kind":"CorrectWord","note":[1,{}]})",
       R"({"kind":"CorrectWord","word":7,"text":"Hello"})"},
      {R"({"kind":0,"words":[4,5]})", R"({"kind":"DeleteWords","words":[4,5]})"},
      {"[0,[4,5]]", R"({"kind":"DeleteWords","words":[4,5]})"},
      {R"({"kind":1,"word":4})", R"({"kind":"ClearCorrection","word":4})"},
      {R"({"kind":"HealAt","at":{"num":1,"den":2},"kind":"BladeAt"})",
       R"({"kind":"BladeAt","at":{"num":1,"den":2}})"},
      {R"({"kind":0,"clip":3})", R"({"kind":"SetClipZoom","clip":3,"zoom":null})"},
      {R"(["HealAt",{"num":1,"den":2}])", R"({"kind":"HealAt","at":{"num":1,"den":2}})"},
      {"[]", "[]"},
      {R"([{"kind":"HealAt","at":{"num":1,"den":2}},{"kind":"BladeAt","at":{"num":3,"den":1}}])",
       R"([{"kind":"HealAt","at":{"num":1,"den":2}},{"kind":"BladeAt","at":{"num":3,"den":1}}])"},
      {R"([["HealAt",{"num":1,"den":2}]])", R"([{"kind":"HealAt","at":{"num":1,"den":2}}])"},
      {R"([[{"kind":"HealAt","at":{"num":1,"den":2}}]])",
       R"([[{"kind":"HealAt","at":{"num":1,"den":2}}]])"},
      // What the model judges still decodes.
      {R"({"kind":"RestoreLabel","id":1,"start_word":2,"end_word":3,"title":"t","note":null})",
       R"({"kind":"RestoreLabel","id":1,"start_word":2,"end_word":3,"title":"t","note":null})"},
      {R"({"kind":"RestoreRegion","range":[[0,1],[1,0]]})",
       R"({"kind":"RestoreRegion","range":{"start":{"num":0,"den":1},"end":{"num":1,"den":0}}})"},
      {R"({"kind":"HealAt"})", kCommandMismatch},
      {R"({"kind":2,"word":4})", kCommandMismatch},
      {R"({"Kind":"HealAt"})", kCommandMismatch},
      {R"([{"kind":"HealAt","at":{"num":1,"den":2}},{"kind":"Foo"}])", kCommandMismatch},
      {R"({"kind":"DeleteWords","words":["4"]})", kCommandMismatch},
      {"null", kCommandMismatch},
      {"5", kCommandMismatch},
      {R"("HealAt")", kCommandMismatch},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(from_request(c.text), c.expected);
  }
}

// The refusals the untagged reader hides, family by family.
TEST(CommandValueRoad, FamiliesRefuseWithTheirOwnTexts) {
  // The wire names in variant order, as the refusal lists them. Adding or renaming a structural
  // variant changes this text.
  constexpr std::string_view kStructuralList =
      "`DeleteWords`, `ToggleStrike`, `BladeAt`, `HealAt`, `TrimBoundary`, `NudgeCutPoint`, "
      "`RestoreRegion`, `RestoreStrike`, `TrimClipIn`, `TrimClipOut`, `DeleteClips`, "
      "`MoveClips`, `RollEdit`";
  // Both strings are named variables because the table below holds string views. A temporary built
  // inside a row would be destroyed at the end of the table's declaration, leaving its view
  // dangling.
  const std::string unknown_correct_word =
      "unknown variant `CorrectWord`, expected one of " + std::string(kStructuralList);
  const std::string unknown_heal_at =
      "unknown variant `healAt`, expected one of " + std::string(kStructuralList);
  using Read = std::string (*)(std::string_view);
  // Carries the reader along with each row, so one table can cover several types. The helpers are
  // templates, and a pointer to each instantiation gives them all one type.
  struct FamilyCase {
    Read read;
    std::string_view text;
    std::string_view expected;
  };
  const Read structural = &value_failure<StructuralCommand>;
  const Read correction = &value_failure<CorrectionCommand>;
  const Read framing = &value_failure<FramingCommand>;
  const Read connected = &value_failure<ConnectedCommand>;
  // The last two readers are not families but the parts nested in connected-clip commands. They
  // are asked on their own so that their tag and length rules can be tested without a command
  // around them.
  const Read content = &value_failure<ConnectedContent>;
  const Read frame = &value_failure<ConnectedFrame>;
  // Some rows fix which fault is reported first. ["CorrectWord","7","Hello",8] has both a wrong
  // type and an extra element, and the type is named because elements are read in order before the
  // length is checked. A list of names is worded by its size: one name alone, two joined by "or",
  // more after "one of". Rows expecting "ok" show input that is accepted, such as [2,4], a video
  // given by index.
  const FamilyCase cases[] = {
      {structural, R"({"kind":"CorrectWord","word":7,"text":"Hello"})", unknown_correct_word},
      {structural, R"({"kind":"HealAt"})", "missing field `at`"},
      {structural, R"({"kind":"healAt"})", unknown_heal_at},
      {structural, R"({"Kind":"HealAt"})", "missing field `kind`"},
      {structural, "[]", "missing field `kind`"},
      {structural, R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {structural, R"({"kind":1.0})",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {structural, R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
      {structural, R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {structural, R"({"kind":["HealAt"]})", "invalid type: sequence, expected variant identifier"},
      {structural, R"({"kind":{}})", "invalid type: map, expected variant identifier"},
      {structural, "5",
       "invalid type: integer `5`, expected internally tagged enum StructuralCommand"},
      {structural, "null", "invalid type: null, expected internally tagged enum StructuralCommand"},
      {structural, R"("HealAt")",
       R"(invalid type: string "HealAt", expected internally tagged enum StructuralCommand)"},
      {structural, R"({"kind":"TrimBoundary","boundary":[1,1],"by":[1,2],"dir":"Later"})",
       "unknown variant `Later`, expected `earlier` or `later`"},
      {structural, R"({"kind":"DeleteClips","clips":[1],"cut":0})",
       "invalid type: integer `0`, expected string or map"},
      {correction, R"(["CorrectWord",7])",
       "invalid length 1, expected struct variant CorrectionCommand::CorrectWord with 2 elements"},
      {correction, R"(["CorrectWord",7,"Hello",8])",
       "invalid length 3, expected 2 elements in sequence"},
      {correction, R"(["CorrectWord","7","Hello",8])", R"(invalid type: string "7", expected i64)"},
      {correction, R"({"kind":2,"word":4})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {correction, R"({"kind":"Foo"})",
       "unknown variant `Foo`, expected `CorrectWord` or `ClearCorrection`"},
      {framing, R"({"kind":2,"word":4})",
       "invalid value: integer `2`, expected variant index 0 <= i < 1"},
      {framing, R"({"kind":"Foo"})", "unknown variant `Foo`, expected `SetClipZoom`"},
      {framing, R"({"kind":"SetClipZoom","clip":3,"zoom":{"percent":10}})",
       "missing field `anchor`"},
      {framing, R"({"kind":"SetClipZoom","clip":3,"zoom":[256,[[1,2],[1,2]]]})",
       "invalid value: integer `256`, expected u8"},
      {connected, R"({"kind":"SetConnectedClipLane","id":1,"lane":-1})",
       "invalid value: integer `-1`, expected u32"},
      {connected, R"(["AddConnectedClip",[1,2,[0,1],[1,1],1,[1,2,3],["video",4]],5])",
       "invalid length 2, expected 1 element in sequence"},
      {content, R"(["image",12,13])", "invalid length 2, expected 1 element in sequence"},
      {content, R"({"kind":"video","asset":4})", "ok"},
      {content, "[2,4]", "ok"},
      {content, R"({"kind":"image","asset":9,"text":"x","style":1})", "ok"},
      {content, R"({"kind":"text","text":"Hello"})", "missing field `style`"},
      {content, R"(["text","Hello"])",
       "invalid length 1, expected struct variant ConnectedContent::Text with 2 elements"},
      {content, R"(["image"])",
       "invalid length 0, expected struct variant ConnectedContent::Image with 1 element"},
      {content, R"(["video"])",
       "invalid length 0, expected struct variant ConnectedContent::Video with 1 element"},
      {content, R"({"asset":4})", "missing field `kind`"},
      {content, R"({"kind":"Text","text":"a","style":{}})",
       "unknown variant `Text`, expected one of `text`, `image`, `video`"},
      {content, R"({"kind":3,"asset":1})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {content, "null", "invalid type: null, expected internally tagged enum ConnectedContent"},
      {frame, "[1,2]", "invalid length 2, expected struct ConnectedFrame with 3 elements"},
      {frame, "[1,2,3,4]", "invalid length 4, expected 3 elements in sequence"},
      {frame, R"({"cx":1,"cy":65536,"size":1})", "invalid value: integer `65536`, expected u16"},
      {frame, R"({"cy":1,"size":1})", "missing field `cx`"},
      {frame, "true", "invalid type: boolean `true`, expected struct ConnectedFrame"},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.expected);
  }
}

// How the refusals describe what they found. A large exponent is signed
// ("1e+16"), as every failure text of the JSON module spells it.
TEST(CommandValueRoad, DescribesNumbersAndStrings) {
  const JsonCase cases[] = {
      {R"({"kind":"ClearCorrection","word":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"kind":"ClearCorrection","word":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {R"({"kind":"ClearCorrection","word":1e16})",
       "invalid type: floating point `1e+16`, expected i64"},
      {R"({"kind":"ClearCorrection","word":0.00025})",
       "invalid type: floating point `0.00025`, expected i64"},
      {R"({"kind":"ClearCorrection","word":"q\"b\\t\tn\u0000x\u0085e\u0301"})",
       R"(invalid type: string "q\"b\\t\tn\0x\u{85}e\u{301}", expected i64)"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_failure<CorrectionCommand>(c.text), c.expected);
  }
}

// The undo log's text road keeps member order and refuses a repeated "kind";
// a request's value tree keeps the last value.
TEST(CommandValueRoad, ARepeatedKindOnBothRoads) {
  // The fields fit either tag, since HealAt and BladeAt both take just at. The outcome therefore
  // depends on the repeated key alone and not on a missing field.
  constexpr std::string_view kText = R"({"kind":"HealAt","at":{"num":1,"den":2},"kind":"BladeAt"})";
  // Only StructuralCommand is asked here: the first tag, HealAt, is one of its names, and the
  // other families are passed over. Its refusal is dropped, and the list reader then refuses an
  // object.
  EXPECT_EQ(read_back(kText), kCommandMismatch);
  EXPECT_EQ(content_failure<StructuralCommand>(kText), "duplicate field `kind`");
  // By the time the command reader looks, the tree holds one kind, so no repetition is left to
  // refuse. Equal texts can thus have different outcomes depending on the way in.
  EXPECT_EQ(from_request(kText), R"({"kind":"BladeAt","at":{"num":1,"den":2}})");
}

// Looks at single members of the tree, where the round trips compare whole trees. The cases are
// ones in which a name is shared or a value could take another form.
TEST(CommandJson, ValueTreeKeepsTheTextsMembers) {
  const Value trim = command_to_value(StructuralCommand{TrimClipIn{1, kHalf, TrimCut::Remove}});
  EXPECT_EQ(*trim.find("cut"), Value("remove"));
  const Value nudge =
      command_to_value(StructuralCommand{NudgeCutPoint{kHalf, kHalf, Direction::Later}});
  // The field cut means two things: in TrimClipIn it is an enum written as a string, in
  // NudgeCutPoint a rational written as an object with num and den.
  EXPECT_TRUE(nudge.find("cut")->is_object());
  const Value move = command_to_value(StructuralCommand{MoveClips{1, 2, -3}});
  EXPECT_EQ(*move.find("before"), Value(-3));
  const Value transition =
      command_to_value(TransitionCommand{SetTransition{kSeam, TransitionFacet::Audio, kFade}});
  EXPECT_EQ(*transition.find("kind"), Value("SetTransition"));
  // The command and its spec each have a kind at their own level, and neither may overwrite the
  // other.
  EXPECT_EQ(*transition.find("spec")->find("kind"), Value("crossfade"));
  const Value add = command_to_value(ConnectedCommand{AddConnectedClip{connected_clip(kHello)}});
  // The reference points into add, so add must outlive it. The chain dereferences each find
  // without a check, which means that a missing member would crash the test instead of failing an
  // expectation.
  const Value& style = *add.find("connected")->find("content")->find("style");
  // An unset background is absent, not null, which leaves the three members look, font and
  // textColor.
  EXPECT_EQ(style.find("background"), nullptr);
  EXPECT_EQ(style.members().size(), 3u);
}

TEST(CommandJson, UndoEntryKind) {
  EXPECT_EQ(undo_entry_kind(command_to_value(StructuralCommand{DeleteWords{}})), "DeleteWords");
  // Being an array is enough; the elements are not examined, so an empty list counts as well.
  EXPECT_EQ(undo_entry_kind(command_to_value(Compound{})), "Compound");
  // The command reader would take a number as a variant index, but undo_entry_kind does not
  // resolve it and answers "Unknown". Trees made by command_to_value carry the name, so they are
  // not affected.
  Value no_kind = Value::object();
  no_kind.set("kind", Value(5));
  EXPECT_EQ(undo_entry_kind(no_kind), "Unknown");
  EXPECT_EQ(undo_entry_kind(Value::object()), "Unknown");
  // A default-constructed value is neither an array nor an object, so it reaches the last return.
  EXPECT_EQ(undo_entry_kind(Value()), "Unknown");
}

TEST(CommandJson, FlattenCommandKeepsTheOrder) {
  const Command a = StructuralCommand{BladeAt{{1, 1}}};
  const Command b = StructuralCommand{HealAt{{2, 1}}};
  const Command c = CorrectionCommand{ClearCorrection{3}};
  // The input has the shape [[a, [b]], c]. Each inner list is replaced where it stands, first
  // giving a and b and then c, so commands keep the order in which they would be applied.
  EXPECT_EQ(flatten_command(Compound{{Compound{{a, Compound{{b}}}}, c}}),
            Command(Compound{{a, b, c}}));
  // An empty list stays an empty Compound, since there is no single command it could become.
  EXPECT_EQ(flatten_command(Compound{}), Command(Compound{}));
  // A single command comes back as it is and is not wrapped in a list of one.
  EXPECT_EQ(flatten_command(a), a);
}

}  // namespace
}  // namespace vc
