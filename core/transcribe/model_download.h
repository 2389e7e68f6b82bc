// Installing a catalogue model from a URL: the bytes gather in the model's
// ".part" file, resumed across attempts by byte range and checked against the
// catalogue size while they grow; the file is verified by SHA-1 when complete
// and only then renamed to its final name, so the final name never holds
// unverified bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/io_error.h"
#include "core/transcribe/model_catalogue.h"

namespace vc {

// What the progress sink hears after every block written.
struct DownloadProgress {
  std::optional<uint64_t> total;  // the catalogue size, when it gives one
  uint64_t done = 0;              // bytes in the partial file so far
  bool operator==(const DownloadProgress&) const = default;
};

struct DownloadError {
  struct ChecksumMismatch {
    ModelId model;
    std::string expected;
    std::string computed;
    bool operator==(const ChecksumMismatch&) const = default;
  };
  struct SizeMismatch {
    ModelId model;
    uint64_t expected = 0;
    uint64_t found = 0;
    bool operator==(const SizeMismatch&) const = default;
  };
  struct AttemptsExhausted {
    ModelId model;
    uint32_t attempts = 0;
    std::string last_failure;
    bool operator==(const AttemptsExhausted&) const = default;
  };
  // A catalogue row without a digest: its bytes could never be verified.
  struct NotDownloadable {
    ModelId model;
    bool operator==(const NotDownloadable&) const = default;
  };
  std::variant<ChecksumMismatch, SizeMismatch, AttemptsExhausted, NotDownloadable, IoError> cause;
  bool operator==(const DownloadError&) const = default;
};

// "checksum mismatch for <model>: expected <e>, got <c>", "size mismatch for
// <model>: expected <e> bytes, got <f>", "download of <model> failed after <n>
// attempt(s): <last failure>", "model '<model>' comes with the system package
// <model> and is not downloaded", or the file error's own text.
std::string download_error_text(const DownloadError& error);

// A response body, read in blocks until it ends.
class ModelBody {
 public:
  virtual ~ModelBody() = default;
  // Fills the front of `into`; 0 when the body has ended. A failure's text
  // ends the download.
  [[nodiscard]] virtual std::expected<size_t, std::string> read(std::span<std::byte> into) = 0;
};

struct FetchFailure {
  std::string text;
  bool range_not_satisfiable = false;  // the server answered 416
  bool operator==(const FetchFailure&) const = default;
};

// Opens the body of `url` from byte `offset` to its end. The fetch context
// (the HTTP client) is what the callable holds.
using ModelFetch = std::function<std::expected<std::unique_ptr<ModelBody>, FetchFailure>(
    std::string_view url, uint64_t offset)>;

using DownloadSink = std::function<void(const DownloadProgress&)>;

inline constexpr size_t kDownloadBlockBytes = 65536;

// Installs the model in `models_dir` unless a verified file is already there.
// Two downloads of one final file run one after the other (two at once would
// append to one ".part"); the second then finds the verified file.
[[nodiscard]] std::expected<void, DownloadError> download_model(
    const ModelFetch& fetch, const std::filesystem::path& models_dir, ModelId model,
    std::string_view url, uint32_t budget, const DownloadSink& sink);

// The same for a given catalogue row, so tests can install small files.
[[nodiscard]] std::expected<void, DownloadError> download_catalogue_file(
    const ModelFetch& fetch, const std::filesystem::path& models_dir,
    const ModelCatalogueEntry& entry, std::string_view url, uint32_t budget,
    const DownloadSink& sink);

// The file's SHA-1 as 40 lowercase hexadecimal digits.
[[nodiscard]] std::expected<std::string, IoError> file_sha1_hex(const std::filesystem::path& path);

// Success when the file's SHA-1 is exactly the expected text.
[[nodiscard]] std::expected<void, DownloadError> verify_model_checksum(
    const std::filesystem::path& path, ModelId model, std::string_view expected);

}  // namespace vc
