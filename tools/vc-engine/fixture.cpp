// vc-fixture PROJECT < spec.json: a project with one placed source and its
// words, made through the store's own functions, so that a vc-engine case can
// edit words without media or a recogniser:
//   {"media":"talk.mp4","duration_micros":4000000,"has_video":false,
//    "words":[{"text":"Hello","start":{"num":0,"den":1},"end":{"num":1,"den":2},
//              "speaker":0}, ...]}
// The media file is hashed as it is; when it does not exist it is written first
// with its own name as its bytes, so that every fixture's source has its own hash.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json/codec.h"
#include "core/json/node.h"
#include "core/json/record.h"
#include "core/json/values.h"
#include "core/media/content_hash.h"
#include "core/project/project.h"
#include "core/project/sources.h"
#include "core/project/transcript_store.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;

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
constexpr auto json_record(RecordTag<FixtureWord>) {
  return record<FixtureWord>("FixtureWord", field("text", &FixtureWord::text),
                             field("start", &FixtureWord::start), field("end", &FixtureWord::end),
                             field("speaker", &FixtureWord::speaker));
}
constexpr auto json_record(RecordTag<FixtureSpec>) {
  return record<FixtureSpec>("FixtureSpec", field("media", &FixtureSpec::media),
                             field("duration_micros", &FixtureSpec::duration_micros),
                             field("has_video", &FixtureSpec::has_video),
                             field("words", &FixtureSpec::words));
}
}  // namespace vc

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "[vc-fixture] %s\n", message.c_str());
  return kExitFailed;
}

std::expected<FixtureSpec, std::string> read_spec() {
  const std::string text{std::istreambuf_iterator<char>(std::cin), {}};
  auto value = vc::parse_value(text);
  if (!value) return std::unexpected(value.error().text());
  auto spec = vc::read_value<FixtureSpec>(*value);
  if (!spec) return std::unexpected(spec.error().text());
  return std::move(*spec);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: vc-fixture PROJECT < spec.json\n"
      "Makes a project with one placed source and its words, for vc-engine cases:\n"
      "  {\"media\":\"talk.wav\",\"duration_micros\":4000000,\"has_video\":false,\n"
      "   \"words\":[{\"text\":\"Hello\",\"start\":{\"num\":0,\"den\":1},\n"
      "             \"end\":{\"num\":1,\"den\":1},\"speaker\":0}]}\n"
      "A missing media file is written with its own name as its bytes.\n";
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || std::string_view(argv[1]).starts_with('-')) {
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
  }
  auto spec = read_spec();
  if (!spec) return fail("spec: " + spec.error());
  if (!std::filesystem::exists(spec->media)) std::ofstream(spec->media) << spec->media;

  auto hash = vc::compute_content_hash(spec->media, 16 << 20, [](double) {});
  if (!hash) return fail(hash.error().message);
  auto project = vc::create_project(argv[1]);
  if (!project) return fail(project.error().text());
  const std::string probe_json = "{\"duration_micros\":" + std::to_string(spec->duration_micros) +
                                 ",\"has_video\":" + (spec->has_video ? "true" : "false") + "}";
  auto source = vc::import_source(*project, spec->media, *hash, probe_json, spec->has_video,
                                  spec->duration_micros, std::nullopt, std::nullopt);
  if (!source) return fail(source.error().text());

  std::vector<vc::RecognizedWord> words;
  for (FixtureWord& word : spec->words) {
    words.push_back({std::move(word.text), word.speaker, word.start, word.end});
  }
  const vc::Rational duration = vc::rational_reduce(spec->duration_micros, 1'000'000);
  auto persisted = vc::persist_transcript(*project, source->source_id, words, duration);
  if (!persisted) return fail(persisted.error().text());
  return 0;
}
