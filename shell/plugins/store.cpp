/*
 * Keeps named sets of JSON values in memory and moves them to and from files whole. Loading parses
 * a file into a sorted map; reads and changes then touch only that map until save() writes it all
 * out through a temporary file that is renamed over the old one. One mutex per store guards its
 * map and its saves, and a separate one guards the table through which callers share a store.
 * Failures come back as texts that carry the system's reason or the parser's.
 */
#include "shell/plugins/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/base/unique_fd.h"
#include "core/json/codec.h"
#include "core/json/writer.h"

namespace vc::host {
namespace {

// Code 2 gives "No such file or directory (os error 2)".
std::string reason(int code) {
  return fmt::format("{} (os error {})", std::system_category().message(code), code);
}

// A write may take fewer bytes than it was offered: if 4 of 10 go out, the loop offers the other
// 6. A call interrupted by a signal before it wrote anything is repeated.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return std::unexpected(reason(errno));
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return {};
}

// Writes `text` as the file `name` in `folder`, whole or not at all.
std::expected<void, std::string> replace_file(const std::filesystem::path& folder,
                                              const std::string& name, std::string_view text) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // A folder that exists already is no error here.
  if (made) return std::unexpected(reason(made.value()));
  // The temporary file is in the target's own folder because a rename cannot cross file systems.
  // For prefs.json the pattern is .prefs.json.XXXXXX; mkstemp fills in the last six characters in
  // place, so the string then holds the real name.
  std::string temporary = (folder / fmt::format(".{}.XXXXXX", name)).string();
  const UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd) return std::unexpected(reason(errno));
  auto written = write_all(fd.get(), text);
  // The content is flushed before the rename; otherwise a power loss could leave the new name on a
  // file whose bytes never reached the disk.
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(reason(errno));
  // Each step runs only if those before it succeeded, so `written` holds the first error. The
  // rename swaps the file in one step: a reader finds the old content or the new.
  if (written && ::rename(temporary.c_str(), (folder / name).c_str()) != 0) {
    written = std::unexpected(reason(errno));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    // The old file has not been touched at this point; only the temporary one is removed.
    return written;
  }
  // The rename itself reaches the disk with the folder.
  if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)); dir) ::fsync(dir.get());
  return {};
}

}  // namespace

Store::Store(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

std::expected<std::shared_ptr<Store>, std::string> Store::load(std::filesystem::path folder,
                                                               std::string name) {
  auto store = std::make_shared<Store>(std::move(folder), std::move(name));
  const auto refused = [&](std::string_view error) {
    return std::unexpected(fmt::format("could not read store {}: {}", store->name_, error));
  };
  const std::filesystem::path file = store->folder_ / store->name_;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Only a missing file counts as an empty store. Were a file that cannot be opened taken for
    // one too, the next save would replace content nobody had read.
    if (errno == ENOENT) return store;
    return refused(reason(errno));
  }
  std::string text;
  // The stream's buffer throws, rather than failing the stream, when the
  // read itself fails (a folder in the file's place).
  try {
    text.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
    return refused(reason(errno));
  }
  if (in.bad()) return refused(reason(errno));
  auto object = parse_value(text);
  if (!object) return refused(object.error().text());
  if (!object->is_object()) return refused(invalid_type(found_of(*object), "a map").text());
  for (const auto& member : object->members()) {
    // Should a key come twice among the members, the later value stays.
    store->entries_.insert_or_assign(std::string(member.key.view()), member.value);
  }
  return store;
}

std::optional<Value> Store::get(std::string_view key) const {
  const std::lock_guard guard(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  // Returned by value, so that no reference into the map outlives the lock.
  return found->second;
}

void Store::set(std::string_view key, Value value) {
  const std::lock_guard guard(mutex_);
  entries_.insert_or_assign(std::string(key), std::move(value));
}

bool Store::remove(std::string_view key) {
  const std::lock_guard guard(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

bool Store::has(std::string_view key) const {
  const std::lock_guard guard(mutex_);
  return entries_.contains(key);
}

// The keys come in the map's sorted order, not in the order they were set.
std::vector<std::string> Store::keys() const {
  const std::lock_guard guard(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries_) keys.push_back(key);
  return keys;
}

std::expected<void, std::string> Store::save() const {
  // Held through the rename, so that an older state never lands after a newer one.
  const std::lock_guard guard(mutex_);
  // The text is built completely in memory before any file is touched. Sorted keys mean that the
  // same entries are written in the same order each time.
  std::string text;
  JsonWriter writer(text);
  writer.begin_object();
  for (const auto& [key, value] : entries_) {
    writer.key(key);
    write_node(writer, value);
  }
  writer.end_object();
  auto replaced = replace_file(folder_, name_, text);
  if (!replaced) {
    return std::unexpected(fmt::format("could not save store {}: {}", name_, replaced.error()));
  }
  return {};
}

Stores::Stores(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::expected<std::shared_ptr<Store>, std::string> Stores::load(std::string_view name) {
  // Keeps a store inside the folder: no separators, no "." or "..". The search set is given its
  // length, 2, because a NUL would otherwise end it after the slash.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::unexpected(fmt::format("store name must be a plain file name, got {}", name));
  }
  // Held while the file is read, so that two first callers of a name cannot each build a store;
  // the second waits and gets the first one's.
  const std::lock_guard guard(mutex_);
  if (const auto found = loaded_.find(name); found != loaded_.end()) return found->second;
  auto store = Store::load(folder_, std::string(name));
  // Only a successful load is kept, so after a failure the next call reads the file again. Once
  // kept, a store is not read from disk again here.
  if (store) loaded_.emplace(std::string(name), *store);
  return store;
}

}  // namespace vc::host
