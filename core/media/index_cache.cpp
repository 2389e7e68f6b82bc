/*
 * Keeps a short list of shared media indexes in order of use, and makes threads that want the same
 * path take turns building its index. A request reads the file's stamp, looks in the cache, then
 * takes the path's gate and looks again before it builds. The entry list and the gate map are
 * process-wide, each under its own mutex. Those two mutexes are not held together or during a
 * build, so a slow build holds up only callers for its own path.
 */
#include "core/media/index_cache.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "core/base/path_compare.h"
#include "core/base/poison_mutex.h"
#include "core/media/internal/index_cache_state.h"

namespace vc {

namespace {

// The position in the vector is the record of use: the front entry is the least recently used and
// goes first, the back one is the newest.
struct IndexCacheEntry {
  std::filesystem::path path;  // as the caller gave it
  FileStamp stamp;             // read before the build
  SharedMediaIndex index;
};

// A gate guards nothing but the act of building one path's index.
struct Unit {};
using BuildGate = PoisonMutex<Unit>;
using BuildGates =
    std::unordered_map<std::filesystem::path, std::shared_ptr<BuildGate>, PathHash, SamePath>;

PoisonMutex<std::vector<IndexCacheEntry>>& media_index_cache() {
  static PoisonMutex<std::vector<IndexCacheEntry>> cache{"index cache mutex poisoned"};
  return cache;
}

PoisonMutex<BuildGates>& index_build_gates() {
  static PoisonMutex<BuildGates> gates{"index build-gates mutex poisoned"};
  return gates;
}

std::atomic<uint64_t> builds_in_flight{0};

// Counting by lifetime lowers the number on every way out of a build, a failure included. A copy
// would lower it twice for one raise, so copying is deleted.
struct InFlight {
  InFlight() { builds_in_flight.fetch_add(1); }
  ~InFlight() { builds_in_flight.fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

void remove_entries(std::vector<IndexCacheEntry>& entries, const std::filesystem::path& path) {
  std::erase_if(entries, [&](const IndexCacheEntry& entry) { return same_path(entry.path, path); });
}

void insert_index(const std::filesystem::path& path, const FileStamp& stamp,
                  SharedMediaIndex index) {
  IndexCacheEntry entry{path, stamp, std::move(index)};
  auto entries = media_index_cache().lock();
  // Removing the path's old entry first keeps one entry per path and spares the others: with 8
  // cached, replacing one leaves 7, so the capacity check evicts nothing.
  remove_entries(*entries, path);
  if (entries->size() >= kIndexCacheCapacity) entries->erase(entries->begin());
  entries->push_back(std::move(entry));
}

std::shared_ptr<BuildGate> take_build_gate(const std::filesystem::path& path) {
  auto gates = index_build_gates().lock();
  std::shared_ptr<BuildGate>& gate = (*gates)[path];
  // A new path gets a null pointer from operator[]; it is filled under the same lock, so no other
  // thread sees it null.
  if (!gate) gate = std::make_shared<BuildGate>("index build gate poisoned");
  return gate;
}

// The last user out removes the gate: only the map and this caller hold it.
void remove_index_build_gate(const std::filesystem::path& path, std::shared_ptr<BuildGate> gate) {
  auto gates = index_build_gates().lock();
  const auto found = gates->find(path);
  // A count above 2 means another caller still holds this gate, so it must stay in the map for
  // later callers to wait on.
  if (found != gates->end() && found->second == gate && gate.use_count() == 2) {
    gates->erase(found);
  }
}

std::expected<SharedMediaIndex, MediaIndexError> build_shared(const std::filesystem::path& path) {
  std::expected<MediaIndex, MediaIndexError> built = build_media_index_counted(path);
  if (!built) return std::unexpected(built.error());
  return std::make_shared<const MediaIndex>(std::move(*built));
}

}  // namespace

std::expected<MediaIndex, MediaIndexError> build_media_index_counted(
    const std::filesystem::path& path) {
  const InFlight counted;
  return build_media_index(path);
}

std::expected<SharedMediaIndex, MediaIndexError> get_or_build_media_index(
    const std::filesystem::path& path) {
  const std::optional<FileStamp> stamp = read_file_stamp(path);
  // Without a stamp an entry could never be checked for staleness, so this way skips both cache
  // and gate.
  if (!stamp) return build_shared(path);
  if (SharedMediaIndex cached = lookup_cached_media_index(path, *stamp)) return cached;
  std::shared_ptr<BuildGate> gate = take_build_gate(path);
  std::expected<SharedMediaIndex, MediaIndexError> result;
  {
    auto held = gate->lock();
    // A thread that waited at the gate missed the cache before the holder inserted its index; this
    // second look finds it and avoids a second build.
    if (SharedMediaIndex cached = lookup_cached_media_index(path, *stamp)) {
      result = std::move(cached);
    } else {
      result = build_shared(path);
      // The stamp dates from before the build. If the file changes meanwhile, the entry carries
      // the old stamp and a request with the new one misses.
      if (result) insert_index(path, *stamp, *result);
    }
  }
  // The gate is unlocked by now, and it is moved because a pointer left here would raise the use
  // count to 3 and keep the gate in the map.
  remove_index_build_gate(path, std::move(gate));
  return result;
}

std::expected<SharedMediaIndex, MediaIndexError> get_or_build_media_index(
    std::filesystem::path&& path) {
  const std::filesystem::path owned = std::move(path);
  // The named local is an lvalue, so this picks the const reference overload and not this function
  // again.
  return get_or_build_media_index(owned);
}

SharedMediaIndex lookup_cached_media_index(const std::filesystem::path& path,
                                           const FileStamp& stamp) {
  auto entries = media_index_cache().lock();
  const auto hit = std::ranges::find_if(*entries, [&](const IndexCacheEntry& entry) {
    return entry.stamp == stamp && same_path(entry.path, path);
  });
  if (hit == entries->end()) return nullptr;
  // Copied before the rotation, after which hit refers to another entry. Rotating a, b, c, d on a
  // hit of b gives a, c, d, b.
  SharedMediaIndex index = hit->index;
  std::rotate(hit, hit + 1, entries->end());
  return index;
}

void remove_cached_index_for_path(const std::filesystem::path& path) {
  remove_entries(*media_index_cache().lock(), path);
}

uint64_t index_builds_in_flight() {
  return builds_in_flight.load();
}

std::vector<std::filesystem::path> cached_index_paths() {
  std::vector<std::filesystem::path> paths;
  for (const IndexCacheEntry& entry : *media_index_cache().lock()) paths.push_back(entry.path);
  return paths;
}

size_t index_build_gate_count() {
  return index_build_gates().lock()->size();
}

void clear_index_cache() {
  media_index_cache().lock()->clear();
}

}  // namespace vc
