/*
 * Settles whether a media file is a known recording by taking the cheap tests first: the answer
 * kept for its path, then its duration, and only then a digest of the whole file looked up in the
 * table. The cache's lock is taken twice, once to look and once to store, and is free during the
 * hashing between. Two calls at once for a new path may thus both hash it.
 */
#include "shell/ipc_bench/corpus.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/file_digest.h"
#include "core/base/regular_file.h"

namespace vc::ipc_bench {
namespace {

bool near_a_reference(const BenchmarkCorpus& corpus, double seconds) {
  // Without the test for 0 or less, -1 would pass beside a reference of 2, being only 3 away.
  if (!std::isfinite(seconds) || seconds <= 0) return false;
  return std::ranges::any_of(corpus.reference_seconds, [seconds](uint32_t reference) {
    // The bound is inclusive: beside a reference of 120, both 60 and 180 pass.
    return std::abs(seconds - reference) <= kCorpusDurationSlackSeconds;
  });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> title_of_digest(const BenchmarkCorpus& corpus, std::string_view digest) {
  for (const CorpusRecording& recording : corpus.recordings) {
    if (equal_ignoring_ascii_case(recording.sha256, digest)) return std::string(recording.title);
  }
  return std::nullopt;
}

std::optional<std::string> match_uncached(const BenchmarkCorpus& corpus,
                                          const std::filesystem::path& path, double seconds) {
  if (!near_a_reference(corpus, seconds)) return std::nullopt;
  const std::optional<std::string> digest = file_sha256_hex(path);
  if (!digest) return std::nullopt;
  return title_of_digest(corpus, *digest);
}

}  // namespace

CorpusCache& benchmark_corpus_cache() {
  static CorpusCache cache;
  return cache;
}

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  auto digest = read_digest_hex(file->get(), path, DigestKind::Sha256, kCorpusReadBufferBytes);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

std::optional<std::string> match_benchmark_corpus(const BenchmarkCorpus& corpus, CorpusCache& cache,
                                                  const std::filesystem::path& path,
                                                  double seconds) {
  bool poisoned = false;
  {
    auto answers = cache.answers.lock_unless_poisoned();
    poisoned = !answers;
    if (answers) {
      if (const auto found = (*answers)->find(path); found != (*answers)->end()) {
        // May itself be none: a kept refusal counts as an answer and is not worked out again.
        return found->second;
      }
    }
  }
  std::optional<std::string> title = match_uncached(corpus, path, seconds);
  if (poisoned) return title;
  // Another call may have stored this path since the first look, so the entry is assigned, not
  // just inserted.
  if (auto answers = cache.answers.lock_unless_poisoned())
    (*answers)->insert_or_assign(path, title);
  return title;
}

}  // namespace vc::ipc_bench
