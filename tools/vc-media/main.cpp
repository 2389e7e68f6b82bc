// vc-media COMMAND FILE: runs one media routine of the engine on a file and
// prints its outcome (exit 0), or the failure (exit 1).
#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string_view>

#include "core/json/codec.h"
#include "core/media/audio_streams.h"
#include "core/media/content_hash.h"
#include "core/media/embedded_markers.h"
#include "core/media/media_index.h"
#include "core/media/media_probe.h"

namespace {

// Each progress fraction on a line, then the digest.
int hash_command(const char* path) {
  const auto digest = vc::compute_content_hash(
      path, vc::kContentHashChunkSize, [](float fraction) { fmt::print("{}\n", fraction); });
  if (!digest) {
    fmt::print("{}\n", digest.error().message);
    return 1;
  }
  fmt::print("{}\n", *digest);
  return 0;
}

// The probe JSON as it is stored with a source.
int probe_command(const char* path) {
  const auto probe = vc::open_media_input(path);
  if (!probe) {
    fmt::print("{}\n", probe.error().text);
    return 1;
  }
  fmt::print("{}\n", vc::probe_json_text(*probe));
  return 0;
}

// One line per marker: its time as num/den seconds and its title; then the
// count of chapters skipped.
int markers_command(const char* path) {
  const auto markers = vc::read_embedded_markers(path);
  if (!markers) {
    fmt::print("{}\n", markers.error().text);
    return 1;
  }
  for (const vc::MarkerEntry& marker : markers->markers) {
    fmt::print("{}/{}\t{}\n", marker.time.num, marker.time.den, marker.title);
  }
  fmt::print("skipped\t{}\n", markers->skipped);
  return 0;
}

// The audio streams as the getAudioStreams reply lists them.
int streams_command(const char* path) {
  const auto streams = vc::list_audio_streams(path);
  if (!streams) {
    fmt::print("{}\n", vc::audio_stream_error_text(streams.error()));
    return 1;
  }
  fmt::print("{}\n", vc::to_json_text(*streams));
  return 0;
}

// The keyframe and audio packet times, in exact seconds, and the duration.
int index_command(const char* path) {
  const auto index = vc::build_media_index(path);
  if (!index) {
    fmt::print("{}\n", vc::media_index_error_text(index.error()));
    return 1;
  }
  fmt::print("{}\n", vc::to_json_text(*index));
  return 0;
}

struct MediaCommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(const char* path);
};

constexpr MediaCommand kCommands[] = {
    {"hash", "the progress fractions, then the BLAKE3 content hash", hash_command},
    {"probe", "the probe JSON stored with an imported source", probe_command},
    {"markers", "the chapter marks embedded in the container", markers_command},
    {"streams", "the audio streams as JSON, in container order", streams_command},
    {"index", "the media index as JSON: keyframe and audio packet times", index_command},
};

void print_usage(std::FILE* out) {
  fmt::print(out, "usage: vc-media COMMAND FILE\nCommands:\n");
  for (const MediaCommand& command : kCommands) {
    fmt::print(out, "  {:<8} {}\n", command.name, command.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<size_t>(argc));
  if (args.size() == 2 &&
      (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (args.size() == 3) {
    for (const MediaCommand& command : kCommands) {
      if (command.name == args[1]) return command.run(args[2]);
    }
  }
  print_usage(stderr);
  return 2;
}
