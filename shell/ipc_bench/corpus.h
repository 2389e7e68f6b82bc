// Whether a media file is one of the project's benchmark recordings, and its
// title. bench/make_benchmark_corpus.sh makes the four recordings, bit for
// bit the same on every run; kBenchmarkCorpus holds their digests.
//
// Only a file whose duration lies within a minute of a recording's is hashed,
// and each path is answered at most once per process: its answer, a title or
// none, is kept for good.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/path_compare.h"
#include "core/base/poison_mutex.h"

namespace vc::ipc_bench {

struct CorpusRecording {
  std::string_view sha256;  // 64 hexadecimal digits of the whole file
  std::string_view title;
};

// The recordings, tried in order, and their durations in whole seconds,
// tested before any file is read and paired with no recording in particular.
struct BenchmarkCorpus {
  std::array<CorpusRecording, 4> recordings;
  std::array<uint32_t, 4> reference_seconds;
};

extern const BenchmarkCorpus kBenchmarkCorpus;

inline constexpr double kCorpusDurationSlackSeconds = 60;
inline constexpr size_t kCorpusReadBufferBytes = size_t{1} << 20;

using CorpusAnswers =
    std::unordered_map<std::filesystem::path, std::optional<std::string>, PathHash, SamePath>;

// Answers by path, compared component by component; it only grows.
struct CorpusCache {
  PoisonMutex<CorpusAnswers> answers{"benchmark corpus cache mutex poisoned"};
};

// The process's cache.
CorpusCache& benchmark_corpus_cache();

// The file's SHA-256 as 64 lower-case hexadecimal digits, read through a
// buffer of kCorpusReadBufferBytes; none when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

// The title of the recording at `path`, whose duration the front-end knows as
// `seconds`; none for anything else, unreadable files included. A poisoned
// cache is neither read nor written; its lock is never held while the file is
// read.
[[nodiscard]] std::optional<std::string> match_benchmark_corpus(const BenchmarkCorpus& corpus,
                                                                CorpusCache& cache,
                                                                const std::filesystem::path& path,
                                                                double seconds);

}  // namespace vc::ipc_bench
