/*
 * Opens media files through FFmpeg with a fixed set of restrictions. Each open ends in
 * open_with_options, which checks the path, sets the whitelists, opens the container and reads its
 * stream information. The probe-limited open first looks at the file's leading bytes; only a
 * Matroska or WebM file gets the short probe, and its result is kept only if streams_complete
 * accepts it. In the other cases the plain open decides, and its error is the one the caller sees.
 */
#include "core/media/media_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/io_error.h"
#include "core/base/regular_file.h"
#include "core/base/unique_fd.h"
#include "core/media/internal/probe_road.h"

namespace vc {

namespace {

// The demuxers of the supported containers, by their FFmpeg names.
constexpr const char* kSupportedDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,wav,aac";

constexpr std::array<uint8_t, 4> kEbmlMagic = {0x1a, 0x45, 0xdf, 0xa3};

struct OpenOption {
  const char* key;
  const char* value;
};

[[nodiscard]] std::expected<MediaInput, FfmpegError> open_with_options(
    const std::filesystem::path& path, std::initializer_list<OpenOption> extra) {
  // The URL is handed over as a C string, which ends at the first NUL, so such a path would name a
  // different, shorter file.
  if (std::optional<std::string> refusal = nul_byte_refusal("path", path)) {
    return std::unexpected(FfmpegError{AVERROR(EINVAL), std::move(*refusal)});
  }
  if (std::optional<IoError> refusal = special_file_refusal(path)) {
    return std::unexpected(FfmpegError{AVERROR(EINVAL), std::move(refusal->message)});
  }
  init_ffmpeg();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kSupportedDemuxers, 0);
  // The extra options are set last, and with flags 0 a repeated key replaces the earlier value, so
  // they must not reuse a whitelist key.
  for (const OpenOption& option : extra) av_dict_set(&options, option.key, option.value, 0);
  // The "file:" prefix keeps a name such as "a:b.mp4" from being read as a protocol.
  const std::string url = "file:" + path.native();
  AVFormatContext* context = nullptr;
  // On failure avformat_open_input frees the context itself, so nothing is left to close on that
  // path.
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  av_dict_free(&options);  // what the demuxer left unused
  if (opened < 0) return std::unexpected(ffmpeg_error(opened));
  // Ownership passes to MediaInput before the stream information is read, so the early return
  // below closes the input.
  MediaInput input(context);
  const int found = avformat_find_stream_info(input.get(), nullptr);
  if (found < 0) return std::unexpected(ffmpeg_error(found));
  return input;
}

// The first four bytes, or none when the file cannot be opened or is shorter.
std::optional<std::array<uint8_t, 4>> first_four_bytes(const std::filesystem::path& path) {
  if (nul_byte_refusal("path", path)) return std::nullopt;
  const auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  std::array<uint8_t, 4> bytes{};
  size_t filled = 0;
  // A read may deliver fewer bytes than asked for, and one interrupted by a signal is repeated.
  // End of file before the fourth byte gives none: a 3-byte file fills 3, then reads 0.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file->get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

// Every stream names its codec, and its size or its rate and channels are known.
bool streams_complete(const AVFormatContext& input) {
  // Streams that are neither video nor audio, such as subtitles, need only a codec id. An input
  // without streams counts as complete.
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVCodecParameters& codec = *input.streams[i]->codecpar;
    if (codec.codec_id == AV_CODEC_ID_NONE) return false;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO && (codec.width == 0 || codec.height == 0)) {
      return false;
    }
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO &&
        (codec.sample_rate == 0 || codec.ch_layout.nb_channels == 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<MediaInput, FfmpegError> open_input(const std::filesystem::path& path) {
  return open_with_options(path, {});
}

LimitedOpen open_input_with_probe_limits_traced(const std::filesystem::path& path,
                                                bool full_probe) {
  if (full_probe) return {open_input(path), ProbeRoad::FullProbeSwitch};
  // An empty optional compares unequal to the magic, so a missing or too short file also goes to
  // the plain open, which reports the reason.
  if (first_four_bytes(path) != kEbmlMagic) return {open_input(path), ProbeRoad::NotMatroska};
  std::expected<MediaInput, FfmpegError> quick =
      open_with_options(path, {{"probesize", "100000"}, {"analyzeduration", "100000"}});
  if (quick && streams_complete(**quick)) return {std::move(quick), ProbeRoad::ShortProbe};
  // Assigning an error destroys the input held in quick, so the file is not open twice. The
  // placeholder error is not returned.
  quick = std::unexpected(FfmpegError{});  // closed before the plain open
  return {open_input(path), ProbeRoad::FellBack};
}

std::expected<MediaInput, FfmpegError> open_input_with_probe_limits(
    const std::filesystem::path& path) {
  return open_input_with_probe_limits_traced(path, ffmpeg_full_probe()).input;
}

}  // namespace vc
