/*
 * Keeps SQLite's files in memory by registering a VFS that becomes its default, so a harness can
 * plant a database, let the engine open it and read the bytes back. A process-wide store maps
 * names to shared nodes; each open makes a handle on a node, and the read, write and lock methods
 * reach the node through it under one mutex. Locks are recorded twice, as totals on the node and
 * as what each handle holds, and the two must change together. Time, randomness, sleeping and
 * library loading go to SQLite's previous default, so install_memory_vfs must run before SQLite
 * uses this VFS.
 */
#include "fuzz/memory_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "fuzz/harness.h"

namespace vc::fuzz {
namespace {

// One file, shared by every handle open on it. A database's shared-memory
// index lives with the database, as SQLite's unix VFS keeps it in "<db>-shm".
struct Node {
  std::string bytes;
  // Raised by vfs_open and lowered by file_close; clear_memory_files keeps a node while this is
  // above zero.
  int handles = 0;
  // File locks, as SQLite's lock levels: how many handles hold SHARED, and
  // the one handle above it (RESERVED, PENDING or EXCLUSIVE).
  int shared = 0;
  // Serves as an identity to compare, not as a pointer to follow. The writer took SHARED first and
  // stays counted in shared.
  const void* writer = nullptr;
  int writer_level = SQLITE_LOCK_NONE;
  // The shared-memory index: its regions and the locks on its slots.
  std::vector<std::unique_ptr<char[]>> regions;
  // For each slot, the number of handles sharing it and, next, the one handle that owns it
  // exclusively.
  std::array<int, SQLITE_SHM_NLOCK> shm_shared{};
  std::array<const void*, SQLITE_SHM_NLOCK> shm_exclusive{};
};

struct Handle {
  // Shared ownership keeps the bytes alive for this handle even after the name is deleted from the
  // store.
  std::shared_ptr<Node> node;
  std::string name;
  bool delete_on_close = false;
  int lock = SQLITE_LOCK_NONE;
  uint32_t shm_shared = 0;  // slots this handle holds, one bit each
  uint32_t shm_exclusive = 0;
};

// What SQLite allocates for a file: its methods first, then ours.
struct MemoryFile {
  // Must stay the first member: SQLite passes a pointer to it, which handle_of casts back to the
  // whole struct.
  sqlite3_file base;
  // SQLite hands over raw memory and runs no constructors, so the state with real members lives
  // behind this pointer, created in vfs_open and deleted in file_close.
  Handle* handle;
};

struct Store {
  std::mutex mutex;  // engine workers may use SQLite beside the harness's thread
  std::map<std::string, std::shared_ptr<Node>> files;
  sqlite3_vfs* system = nullptr;  // SQLite's own default, for time and randomness
  uint64_t temporaries = 0;
};

// Built on first use, so it is ready whatever the order in which other static objects are
// initialised.
Store& store() {
  static Store instance;
  return instance;
}

Handle& handle_of(sqlite3_file* file) { return *reinterpret_cast<MemoryFile*>(file)->handle; }

int file_close(sqlite3_file* file) {
  Store& s = store();
  std::scoped_lock lock(s.mutex);
  Handle* handle = &handle_of(file);
  --handle->node->handles;
  // Removes the name; the node itself goes when the last handle sharing it is deleted.
  if (handle->delete_on_close) s.files.erase(handle->name);
  delete handle;
  return SQLITE_OK;
}

int file_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  std::scoped_lock lock(store().mutex);
  const std::string& bytes = handle_of(file).node->bytes;
  const auto start = static_cast<size_t>(offset);
  const auto wanted = static_cast<size_t>(amount);
  // The comparison comes first because the subtraction would wrap around for a start past the end.
  const size_t got = start < bytes.size() ? std::min(wanted, bytes.size() - start) : 0;
  if (got > 0) std::memcpy(out, bytes.data() + start, got);
  if (got == wanted) return SQLITE_OK;
  // SQLite expects the missing part of a short read to be zeroed. Reading 64 bytes at 80 from a
  // 100-byte file copies 20 and clears 44.
  std::memset(static_cast<char*>(out) + got, 0, wanted - got);
  return SQLITE_IOERR_SHORT_READ;
}

int file_write(sqlite3_file* file, const void* in, int amount, sqlite3_int64 offset) {
  std::scoped_lock lock(store().mutex);
  std::string& bytes = handle_of(file).node->bytes;
  const auto start = static_cast<size_t>(offset);
  const auto count = static_cast<size_t>(amount);
  // Growing fills with zeros, so a gap before the write reads as zeros: 10 bytes written at 100
  // into a 50-byte file leave 110 bytes, with 50 to 99 zero.
  if (bytes.size() < start + count) bytes.resize(start + count);
  std::memcpy(bytes.data() + start, in, count);
  return SQLITE_OK;
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  std::scoped_lock lock(store().mutex);
  handle_of(file).node->bytes.resize(static_cast<size_t>(size));
  return SQLITE_OK;
}

// Memory is the sole copy, so there is nothing to flush.
int file_sync(sqlite3_file*, int) { return SQLITE_OK; }

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  std::scoped_lock lock(store().mutex);
  *size = static_cast<sqlite3_int64>(handle_of(file).node->bytes.size());
  return SQLITE_OK;
}

// SQLite asks for SHARED, RESERVED or EXCLUSIVE, in that order; EXCLUSIVE
// passes through PENDING while other readers finish, as on a real file.
int file_lock(sqlite3_file* file, int level) {
  std::scoped_lock lock(store().mutex);
  Handle& handle = handle_of(file);
  Node& node = *handle.node;
  if (handle.lock >= level) return SQLITE_OK;
  const bool other_writer = node.writer != nullptr && node.writer != &handle;
  if (level == SQLITE_LOCK_SHARED) {
    // Readers may still join beside a RESERVED writer, but from PENDING on they are turned away,
    // so that the writer's wait can end.
    if (other_writer && node.writer_level >= SQLITE_LOCK_PENDING) return SQLITE_BUSY;
    ++node.shared;
  } else {
    if (other_writer) return SQLITE_BUSY;
    node.writer = &handle;
    node.writer_level = SQLITE_LOCK_RESERVED;
    if (level == SQLITE_LOCK_EXCLUSIVE) {
      node.writer_level = SQLITE_LOCK_PENDING;
      // Recorded before the reader check, so a busy answer leaves the handle at PENDING. New
      // readers then stay out, and a later request for EXCLUSIVE carries on from here.
      handle.lock = SQLITE_LOCK_PENDING;
      // The count includes this handle's own SHARED lock. With two readers it is 2 and the answer
      // is busy; once the other unlocks it is 1 and the retry succeeds.
      if (node.shared > 1) return SQLITE_BUSY;
      node.writer_level = SQLITE_LOCK_EXCLUSIVE;
    }
  }
  handle.lock = level;
  return SQLITE_OK;
}

int file_unlock(sqlite3_file* file, int level) {
  std::scoped_lock lock(store().mutex);
  Handle& handle = handle_of(file);
  Node& node = *handle.node;
  // Dropping to SHARED or NONE gives up the writer's place, but the handle stays in the shared
  // count until NONE, so going from EXCLUSIVE straight to NONE does both steps.
  if (handle.lock > SQLITE_LOCK_SHARED && level <= SQLITE_LOCK_SHARED && node.writer == &handle) {
    node.writer = nullptr;
    node.writer_level = SQLITE_LOCK_NONE;
  }
  if (level == SQLITE_LOCK_NONE && handle.lock >= SQLITE_LOCK_SHARED) --node.shared;
  // The minimum keeps an unlock from raising the level of a handle that holds less.
  handle.lock = std::min(handle.lock, level);
  return SQLITE_OK;
}

// Reports a writer at RESERVED or above, this handle included.
int file_check_reserved(sqlite3_file* file, int* reserved) {
  std::scoped_lock lock(store().mutex);
  *reserved = handle_of(file).node->writer != nullptr;
  return SQLITE_OK;
}

// Tells SQLite that the operation is not handled here, so it falls back to its own behaviour.
int file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int file_sector_size(sqlite3_file*) { return 4096; }
// Promises no special property of the storage, such as atomic writes, so SQLite relies on none.
int file_device_characteristics(sqlite3_file*) { return 0; }

int shm_map(sqlite3_file* file, int region, int region_size, int extend, void volatile** out) {
  std::scoped_lock lock(store().mutex);
  auto& regions = handle_of(file).node->regions;
  const auto index = static_cast<size_t>(region);
  while (regions.size() <= index) {
    // Without extend, a null region with SQLITE_OK is how SQLite learns that the region does not
    // exist yet.
    if (!extend) {
      *out = nullptr;
      return SQLITE_OK;
    }
    // Each region is its own zeroed allocation, so pointers already given to SQLite stay valid
    // when the vector grows.
    regions.push_back(std::make_unique<char[]>(static_cast<size_t>(region_size)));
  }
  *out = regions[index].get();
  return SQLITE_OK;
}

int shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  std::scoped_lock lock(store().mutex);
  Handle& handle = handle_of(file);
  Node& node = *handle.node;
  // One bit for each slot in the range: offset 3 and count 2 give 3 << 3, bits 3 and 4.
  const uint32_t mask = ((1u << count) - 1u) << offset;
  const bool exclusive = (flags & SQLITE_SHM_EXCLUSIVE) != 0;
  // Slots the handle does not hold are passed over, which lets shm_unmap release the full range
  // without knowing what is held.
  if (flags & SQLITE_SHM_UNLOCK) {
    for (int slot = offset; slot < offset + count; ++slot) {
      const uint32_t bit = 1u << slot;
      if (exclusive && (handle.shm_exclusive & bit)) node.shm_exclusive[slot] = nullptr;
      if (!exclusive && (handle.shm_shared & bit)) --node.shm_shared[slot];
    }
    (exclusive ? handle.shm_exclusive : handle.shm_shared) &= ~mask;
    return SQLITE_OK;
  }
  // Every slot is tested before one is taken, so a busy answer leaves no part of the range locked.
  for (int slot = offset; slot < offset + count; ++slot) {
    const bool held_shared = (handle.shm_shared & (1u << slot)) != 0;
    const void* owner = node.shm_exclusive[slot];
    if (owner != nullptr && owner != &handle) return SQLITE_BUSY;
    // The handle's own shared lock does not stand in its way; just those of others do.
    if (exclusive && node.shm_shared[slot] - (held_shared ? 1 : 0) > 0) return SQLITE_BUSY;
  }
  for (int slot = offset; slot < offset + count; ++slot) {
    const uint32_t bit = 1u << slot;
    if (exclusive) {
      node.shm_exclusive[slot] = &handle;
    } else if (!(handle.shm_shared & bit)) {
      // Counted once for each handle, to match its single bit; a repeated request would otherwise
      // leave a count that no unlock brings down.
      ++node.shm_shared[slot];
    }
  }
  (exclusive ? handle.shm_exclusive : handle.shm_shared) |= mask;
  return SQLITE_OK;
}

// SQLite reads and writes the mapped regions directly, outside the store's mutex, so it needs a
// real fence to order them.
void shm_barrier(sqlite3_file*) { std::atomic_thread_fence(std::memory_order_seq_cst); }

int shm_unmap(sqlite3_file* file, int delete_index) {
  (void)shm_lock(file, 0, SQLITE_SHM_NLOCK, SQLITE_SHM_UNLOCK | SQLITE_SHM_SHARED);
  (void)shm_lock(file, 0, SQLITE_SHM_NLOCK, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  // Taken after the two unlocks above, because shm_lock takes the same mutex and it is not
  // recursive.
  std::scoped_lock lock(store().mutex);
  // Frees the regions, so pointers from shm_map are dead afterwards; without the flag the index
  // stays for other handles.
  if (delete_index) handle_of(file).node->regions.clear();
  return SQLITE_OK;
}

// Version 2 brings in the shared-memory methods, which write-ahead logging uses. The two null
// entries are the memory-mapping methods of version 3.
constexpr sqlite3_io_methods kFileMethods = {
    2,           file_close,       file_read,
    file_write,  file_truncate,    file_sync,
    file_size,   file_lock,        file_unlock,
    file_check_reserved, file_control, file_sector_size,
    file_device_characteristics, shm_map, shm_lock,
    shm_barrier, shm_unmap,        nullptr,
    nullptr,
};

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  Store& s = store();
  std::scoped_lock lock(s.mutex);
  // SQLite passes no name for a temporary file, so each gets a fresh one from the counter. It is
  // relative and so cannot match a path made absolute by vfs_full_pathname.
  const std::string key = name != nullptr ? std::string(name)
                                          : "temporary-" + std::to_string(++s.temporaries);
  auto found = s.files.find(key);
  if (found == s.files.end()) {
    if (!(flags & SQLITE_OPEN_CREATE)) return SQLITE_CANTOPEN;
    found = s.files.emplace(key, std::make_shared<Node>()).first;
  } else if (flags & SQLITE_OPEN_EXCLUSIVE) {
    return SQLITE_CANTOPEN;
  }
  // Done after the refusals above, so a failed open leaves the count as it was.
  ++found->second->handles;
  auto* memory = reinterpret_cast<MemoryFile*>(file);
  memory->handle = new Handle{found->second, key, (flags & SQLITE_OPEN_DELETEONCLOSE) != 0};
  memory->base.pMethods = &kFileMethods;
  if (out_flags != nullptr) *out_flags = flags;
  return SQLITE_OK;
}

// Removes just the name, as unlinking does on unix: open handles keep their node, and a later open
// of the same name starts an empty one.
int vfs_delete(sqlite3_vfs*, const char* name, int) {
  std::scoped_lock lock(store().mutex);
  return store().files.erase(name) > 0 ? SQLITE_OK : SQLITE_IOERR_DELETE_NOENT;
}

// As SQLite's unix VFS answers: a file "exists" once it holds a byte.
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  std::scoped_lock lock(store().mutex);
  const auto found = store().files.find(name);
  // The question of existence also needs a byte in the file; the other access questions are
  // answered by presence alone.
  const bool present = found != store().files.end();
  *result = present && (flags != SQLITE_ACCESS_EXISTS || !found->second->bytes.empty());
  return SQLITE_OK;
}

// The result is the key vfs_open looks up, so a file from put_memory_file is found when it was
// stored under the same absolute, normalised path. The size limit includes the closing zero.
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  std::error_code error;
  const std::string full = std::filesystem::absolute(name, error).lexically_normal().string();
  if (error || full.size() + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return SQLITE_OK;
}

sqlite3_vfs* system_vfs() { return store().system; }

// This and the calls below pass the system VFS as the first argument, since its methods expect
// their own object and not this one.
void* vfs_dl_open(sqlite3_vfs*, const char* name) {
  return system_vfs()->xDlOpen(system_vfs(), name);
}
void vfs_dl_error(sqlite3_vfs*, int size, char* out) {
  system_vfs()->xDlError(system_vfs(), size, out);
}
void (*vfs_dl_sym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return system_vfs()->xDlSym(system_vfs(), library, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* library) { system_vfs()->xDlClose(system_vfs(), library); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) {
  return system_vfs()->xRandomness(system_vfs(), size, out);
}
int vfs_sleep(sqlite3_vfs*, int microseconds) {
  return system_vfs()->xSleep(system_vfs(), microseconds);
}
int vfs_current_time(sqlite3_vfs*, double* now) {
  return system_vfs()->xCurrentTime(system_vfs(), now);
}
int vfs_last_error(sqlite3_vfs*, int size, char* out) {
  return system_vfs()->xGetLastError(system_vfs(), size, out);
}
int vfs_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
  return system_vfs()->xCurrentTimeInt64(system_vfs(), now);
}

// Not const, because SQLite links registered VFSs through a field of this object. The size tells
// SQLite how much to allocate for each MemoryFile, and version 2 covers the 64-bit clock but not
// the three system-call entries left null.
sqlite3_vfs memory_vfs = {
    2,
    static_cast<int>(sizeof(MemoryFile)),
    512,
    nullptr,
    "vc-memory",
    nullptr,
    vfs_open,
    vfs_delete,
    vfs_access,
    vfs_full_pathname,
    vfs_dl_open,
    vfs_dl_error,
    vfs_dl_sym,
    vfs_dl_close,
    vfs_randomness,
    vfs_sleep,
    vfs_current_time,
    vfs_last_error,
    vfs_current_time_int64,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

void install_memory_vfs() {
  static const bool installed = [] {
    // Must come before the registration, and just once: afterwards the default is this VFS, and
    // the forwarding calls would call themselves without end.
    store().system = sqlite3_vfs_find(nullptr);
    check(store().system != nullptr, "SQLite has a default VFS");
    return sqlite3_vfs_register(&memory_vfs, 1) == SQLITE_OK;
  }();
  check(installed, "the memory VFS is installed");
}

void put_memory_file(const std::string& name, std::string bytes) {
  std::scoped_lock lock(store().mutex);
  // An existing node is kept and its bytes replaced, so handles already open on it see the new
  // content.
  auto& node = store().files[name];
  if (!node) node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
}

// Returns a copy taken under the mutex; an empty file gives an empty string, a missing one
// nothing.
std::optional<std::string> memory_file(const std::string& name) {
  std::scoped_lock lock(store().mutex);
  const auto found = store().files.find(name);
  if (found == store().files.end()) return std::nullopt;
  return found->second->bytes;
}

// The names come in sorted order from the map and include files SQLite created for itself.
std::vector<std::string> memory_file_names() {
  std::scoped_lock lock(store().mutex);
  std::vector<std::string> names;
  for (const auto& [name, node] : store().files) names.push_back(name);
  return names;
}

void clear_memory_files() {
  std::scoped_lock lock(store().mutex);
  // A file still open keeps its name; otherwise a new open would make a second node beside the one
  // the old handle uses.
  std::erase_if(store().files, [](const auto& entry) { return entry.second->handles == 0; });
}

}  // namespace vc::fuzz
