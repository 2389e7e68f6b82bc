// Content hashing of a 1 GiB file that is already in the page cache, beside
// b3sum on the same file in the same run: single-threaded b3sum is the
// yardstick (our pipeline hashes on one thread by design), multithreaded b3sum
// is shown for information. The model download's SHA-1 check runs on the
// same file beside sha1sum.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "core/base/temp_dir_testing.h"
#include "core/hash/content_hash.h"
#include "core/transcribe/model_download.h"

namespace vc {
namespace {

constexpr int64_t kFileBytes = int64_t{1} << 30;

const std::filesystem::path& cached_gib_file() {
  static const testing::TempDir dir;
  static const std::filesystem::path path = [] {
    std::filesystem::path file = dir / "gib.bin";
    std::mt19937_64 random(1);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    std::ofstream out(file, std::ios::binary);
    for (int64_t written = 0; written < kFileBytes; written += 1 << 20) {
      for (uint64_t& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
    out.close();
    // One read brings it into the page cache.
    (void)compute_content_hash(file, kContentHashChunkSize, {});
    return file;
  }();
  return path;
}

void BM_ContentHash1GiB(benchmark::State& state) {
  const std::filesystem::path& path = cached_gib_file();
  for (auto _ : state) {
    auto digest = compute_content_hash(path, kContentHashChunkSize, [](float) {});
    if (!digest) state.SkipWithError(digest.error().message.c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ContentHash1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void run_b3sum(benchmark::State& state, const std::string& options) {
  const std::filesystem::path& path = cached_gib_file();
  const std::string command = "b3sum --no-names " + options + " '" + path.string() + "'";
  for (auto _ : state) {
    testing::CommandOutput run = testing::run_command(command);
    if (run.status != 0) state.SkipWithError("b3sum failed (is it installed?)");
    benchmark::DoNotOptimize(run);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_B3sumOneThread1GiB(benchmark::State& state) {
  run_b3sum(state, "--num-threads 1");
}
BENCHMARK(BM_B3sumOneThread1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_B3sumAllThreads1GiB(benchmark::State& state) {
  run_b3sum(state, "");
}
BENCHMARK(BM_B3sumAllThreads1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ModelChecksum1GiB(benchmark::State& state) {
  const std::filesystem::path& path = cached_gib_file();
  for (auto _ : state) {
    auto digest = file_sha1_hex(path);
    if (!digest) state.SkipWithError(digest.error().message.c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ModelChecksum1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Sha1sum1GiB(benchmark::State& state) {
  const std::filesystem::path& path = cached_gib_file();
  const std::string command = "sha1sum '" + path.string() + "'";
  for (auto _ : state) {
    testing::CommandOutput run = testing::run_command(command);
    if (run.status != 0) state.SkipWithError("sha1sum failed");
    benchmark::DoNotOptimize(run);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_Sha1sum1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace vc
