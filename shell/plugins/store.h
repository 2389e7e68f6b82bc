// The native key-value store: one JSON object file per store name, in one
// folder (the data folder for the store plug-in). A store is read whole when
// loaded and written whole when saved: to a temporary file in the same folder,
// flushed to the disk, then renamed into place, so that the file is always one
// whole saved state. Keys the program does not know are kept. Each store has
// one mutex, which its reads, changes and saves take, so that saves from
// several threads lose nothing; `Stores` hands every caller the one store of a
// name.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/node.h"

namespace vc::host {

class Store {
 public:
  // An empty store of the file `name` in `folder`; nothing is read or written.
  Store(std::filesystem::path folder, std::string name);
  // The store as its file holds it; no file is an empty store. A file that is
  // not a JSON object fails with "could not read store <name>: <error>" and is
  // left as it is.
  [[nodiscard]] static std::expected<std::shared_ptr<Store>, std::string> load(
      std::filesystem::path folder, std::string name);

  std::optional<Value> get(std::string_view key) const;
  void set(std::string_view key, Value value);
  // Whether the key was there.
  bool remove(std::string_view key);
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
  // Creates the folder when missing; "could not save store <name>: <error>".
  [[nodiscard]] std::expected<void, std::string> save() const;

 private:
  std::filesystem::path folder_;
  std::string name_;
  mutable std::mutex mutex_;
  std::map<std::string, Value, std::less<>> entries_;
};

class Stores {
 public:
  explicit Stores(std::filesystem::path folder);
  // The store of the file `name`, loaded at the first call; a name must be a
  // plain file name.
  [[nodiscard]] std::expected<std::shared_ptr<Store>, std::string> load(std::string_view name);

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> loaded_;
};

}  // namespace vc::host
