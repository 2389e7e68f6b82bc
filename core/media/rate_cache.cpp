/*
 * Keeps a process-wide list of rates by path and stream, valid only for the file stamp they were
 * stored with. The list is ordered by use, oldest first: lookups and updates move their entry to
 * the back, and a full list loses its front. Both work under one lock.
 */
#include "core/media/rate_cache.h"

#include <algorithm>

#include "core/base/path_compare.h"
#include "core/base/poison_mutex.h"
#include "core/media/internal/rate_cache_state.h"

namespace vc {

namespace {

PoisonMutex<std::vector<RateCacheEntry>>& rate_cache() {
  static PoisonMutex<std::vector<RateCacheEntry>> cache{"rate cache mutex poisoned"};
  return cache;
}

bool same_key(const RateCacheEntry& entry, const std::filesystem::path& path,
              std::optional<int64_t> stream) {
  return entry.stream == stream && same_path(entry.path, path);
}

}  // namespace

// The stamp is deliberately not compared, so entries for an earlier state of the file go too.
void remove_rate_cache_entries_for_key(std::vector<RateCacheEntry>& entries,
                                       const std::filesystem::path& path,
                                       std::optional<int64_t> stream) {
  std::erase_if(entries,
                [&](const RateCacheEntry& entry) { return same_key(entry, path, stream); });
}

std::optional<uint32_t> lookup_rate_cache(const std::filesystem::path& path,
                                          std::optional<int64_t> stream, const FileStamp& stamp) {
  auto entries = rate_cache().lock();
  const auto hit = std::ranges::find_if(*entries, [&](const RateCacheEntry& entry) {
    return entry.stamp == stamp && same_key(entry, path, stream);
  });
  if (hit == entries->end()) return std::nullopt;
  // The rate is read before the rotation, which puts a different entry where hit points. Rotating
  // [A, B, C] on a hit at A gives [B, C, A].
  const uint32_t rate = hit->rate;
  std::rotate(hit, hit + 1, entries->end());  // to the most recently used end
  return rate;
}

void update_rate_cache(const std::filesystem::path& path, std::optional<int64_t> stream,
                       const FileStamp& stamp, uint32_t rate) {
  RateCacheEntry entry{path, stream, stamp, rate};
  auto entries = rate_cache().lock();
  // Removing the old entry first means that replacing a key in a full list does not push out
  // another one.
  remove_rate_cache_entries_for_key(*entries, path, stream);
  if (entries->size() >= kRateCacheCapacity) entries->erase(entries->begin());
  entries->push_back(std::move(entry));
}

std::vector<RateCacheEntry> rate_cache_entries() {
  // The copy is made while the temporary lock is still held.
  return *rate_cache().lock();
}

void clear_rate_cache() {
  rate_cache().lock()->clear();
}

}  // namespace vc
