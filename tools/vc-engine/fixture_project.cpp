/*
 * Builds a project on disk from a JSON spec, in a fixed chain: parse the spec, make sure the media
 * file exists, hash it, create the project, import the source, store the transcript. Later steps
 * use what earlier ones return, such as the hash and the source id. The first failure ends the
 * chain and its text goes back to the caller; steps already done are not undone here.
 */
#include "tools/vc-engine/fixture_project.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include "core/hash/content_hash.h"
#include "core/json/codec.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/project/project.h"
#include "core/project/sources.h"
#include "core/project/transcript_store.h"

namespace {

struct FixtureWord {
  std::string text;
  vc::Rational start;
  vc::Rational end;
  std::optional<uint32_t> speaker;
};

struct FixtureSpec {
  std::string media;
  int64_t duration_micros = 0;
  bool has_video = false;
  std::vector<FixtureWord> words;
};

}  // namespace

namespace vc {
// Each entry ties a JSON key to a member, so a new member must be listed here before a spec can
// set it.
template <class = void>
constexpr auto json_record(RecordTag<FixtureWord>) {
  return record<FixtureWord>("FixtureWord", field("text", &FixtureWord::text),
                             field("start", &FixtureWord::start), field("end", &FixtureWord::end),
                             field("speaker", &FixtureWord::speaker));
}
template <class = void>
constexpr auto json_record(RecordTag<FixtureSpec>) {
  return record<FixtureSpec>("FixtureSpec", field("media", &FixtureSpec::media),
                             field("duration_micros", &FixtureSpec::duration_micros),
                             field("has_video", &FixtureSpec::has_video),
                             field("words", &FixtureSpec::words));
}

namespace {

// Bad JSON and a value of the wrong shape fail at separate stages, but both get the "spec: "
// prefix here, so callers pass the text on unchanged.
std::expected<FixtureSpec, std::string> read_spec(std::string_view text) {
  auto value = parse_value(text);
  if (!value) return std::unexpected("spec: " + value.error().text());
  auto spec = read_value<FixtureSpec>(*value);
  if (!spec) return std::unexpected("spec: " + spec.error().text());
  return std::move(*spec);
}

}  // namespace

std::expected<void, std::string> make_fixture_project(const std::filesystem::path& project_path,
                                                      std::string_view spec_json) {
  auto spec = read_spec(spec_json);
  if (!spec) return std::unexpected(std::move(spec.error()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is hashed below.
  if (!std::filesystem::exists(spec->media)) std::ofstream(spec->media) << spec->media;

  // Hashing comes before create_project, so a media file that cannot be hashed leaves no new
  // project behind.
  auto hash = compute_content_hash(spec->media, 16 << 20, [](double) {});
  if (!hash) return std::unexpected(hash.error().message);
  auto project = create_project(project_path);
  if (!project) return std::unexpected(project.error().text());
  // Only a number and a boolean are spliced in, so nothing needs escaping: 4000000 and false give
  // {"duration_micros":4000000,"has_video":false}. The same two values go to import_source as
  // arguments and must agree with this text.
  const std::string probe_json = "{\"duration_micros\":" + std::to_string(spec->duration_micros) +
                                 ",\"has_video\":" + (spec->has_video ? "true" : "false") + "}";
  auto source = import_source(*project, spec->media, *hash, probe_json, spec->has_video,
                              spec->duration_micros, std::nullopt, std::nullopt);
  if (!source) return std::unexpected(source.error().text());

  std::vector<RecognizedWord> words;
  for (FixtureWord& word : spec->words) {
    // The initialiser puts the speaker before the times, unlike FixtureWord. The text is moved
    // out, so spec->words must not be read after this loop.
    words.push_back({std::move(word.text), word.speaker, word.start, word.end});
  }
  // Microseconds become seconds as a fraction: 1500000 gives 3/2.
  const Rational duration = rational_reduce(spec->duration_micros, 1'000'000);
  auto persisted = persist_transcript(*project, source->source_id, words, duration);
  if (!persisted) return std::unexpected(persisted.error().text());
  return {};
}

}  // namespace vc
