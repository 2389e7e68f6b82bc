#include "core/transcribe/pcm_feed.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "core/media/audio_decode.h"

namespace vc {
namespace {

const std::filesystem::path kFeedName = "transcription audio";

// An unnamed file in the temporary directory; where the file system has no
// unnamed files, a named one unlinked at once.
std::expected<UniqueFd, IoError> create_feed_file() {
  std::error_code ignored;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ignored);
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return UniqueFd(fd);
  std::string pattern = (dir / "vellumcast-pcm-XXXXXX").string();
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named < 0) return std::unexpected(io_error_from_errno("create", kFeedName, errno));
  ::unlink(pattern.c_str());
  return UniqueFd(named);
}

}  // namespace

PcmFeed::PcmFeed(PcmFeed&& other) noexcept
    : file_(std::move(other.file_)),
      map_(std::exchange(other.map_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      sample_rate_(other.sample_rate_) {}

PcmFeed& PcmFeed::operator=(PcmFeed&& other) noexcept {
  if (this != &other) {
    if (map_ != nullptr) ::munmap(const_cast<void*>(map_), length_);
    file_ = std::move(other.file_);
    map_ = std::exchange(other.map_, nullptr);
    length_ = std::exchange(other.length_, 0);
    sample_rate_ = other.sample_rate_;
  }
  return *this;
}

PcmFeed::~PcmFeed() {
  if (map_ != nullptr) ::munmap(const_cast<void*>(map_), length_);
}

std::span<const float> PcmFeed::samples() const {
  if (map_ == nullptr || length_ % sizeof(float) != 0 ||
      reinterpret_cast<uintptr_t>(map_) % alignof(float) != 0) {
    return {};
  }
  return {static_cast<const float*>(map_), length_ / sizeof(float)};
}

std::expected<PcmFeed, std::variant<AudioStreamError, IoError>> load_audio_for_transcription(
    const std::filesystem::path& media_path, const AudioDecodeSpec& spec, ScanSink& sink) {
  std::expected<UniqueFd, IoError> file = create_feed_file();
  if (!file) return std::unexpected(file.error());
  const std::expected<AsrDecoded, AudioStreamError> decoded =
      decode_audio_stream_for_asr(media_path, spec, file->get(), kFeedName, sink);
  if (!decoded) return std::unexpected(decoded.error());
  // Other heavy reads of the source may go on while recognition runs.
  sink.read_ticket.reset();
  if (decoded->write_error) return std::unexpected(*decoded->write_error);

  struct stat info {};
  if (::fstat(file->get(), &info) != 0) {
    return std::unexpected(io_error_from_errno("inspect", kFeedName, errno));
  }
  const auto length = static_cast<size_t>(info.st_size);
  const void* map = nullptr;
  if (length > 0) {
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file->get(), 0);
    if (mapped == MAP_FAILED) return std::unexpected(io_error_from_errno("map", kFeedName, errno));
    map = mapped;
  }
  return PcmFeed(std::move(*file), map, length, decoded->decoded.format.sample_rate);
}

}  // namespace vc
