/*
 * Reads and writes edit-state text through the general JSON reader and writer, which follow the
 * json_record descriptions. CutSetCodec reads the array whole before it fills the set, so a bad
 * cut yields an error and no partial set.
 */
#include "core/project/edit_state_document.h"

#include <utility>

namespace vc {

std::expected<CutSet, JsonError> CutSetCodec::read(TextReader& reader) {
  auto cuts = ListCodec<Rational>::read(reader);
  if (!cuts) return std::unexpected(std::move(cuts.error()));
  CutSet set;
  for (const Rational& cut : *cuts) set.insert(cut);  // an equal cut already held stays
  return set;
}

void serialize_edit_state(const EditState& state, std::string& out) {
  JsonWriter writer(out);
  write_json(writer, state);
}

std::expected<EditState, JsonError> edit_state_from_json_text(std::string_view text) {
  return read_json_text<EditState>(text);
}

std::expected<LegacyCutSets, JsonError> legacy_cut_sets_from_json_text(std::string_view text) {
  return read_json_text<LegacyCutSets>(text);
}

}  // namespace vc
