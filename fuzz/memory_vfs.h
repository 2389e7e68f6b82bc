// SQLite files held in this process's memory, for the harnesses that run the
// project store: installed as SQLite's default VFS, it keeps every database,
// journal, WAL and shared-memory index a connection makes as bytes under its
// full path name, so the store's own code runs unchanged while no input reaches
// the disk and no page write costs a system call. SQLite's memdb VFS cannot
// stand in: it has no shared memory, so a connection on it cannot enter WAL
// mode, which the store requires.
//
// Only SQLite's own file access goes here. What the store does beside it with
// the file system (the stat before opening, the lock file, the copy before a
// migration) still sees real files, so a harness keeps a stand-in of each
// database on a memory file system as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vc::fuzz {

// Makes the memory VFS SQLite's default for every connection opened after it,
// once per process.
void install_memory_vfs();

// The files, by full path name ("/dev/shm/x/talk.vellumcast-wal").
void put_memory_file(const std::string& name, std::string bytes);
[[nodiscard]] std::optional<std::string> memory_file(const std::string& name);
[[nodiscard]] std::vector<std::string> memory_file_names();
// Drops every file that no connection has open.
void clear_memory_files();

}  // namespace vc::fuzz
