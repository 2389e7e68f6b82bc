// Save-as and duplicate: a consistent copy of an open project's file at a new
// path, made by SQLite (VACUUM INTO) through a connection of its own, so the
// session's connection is never touched. The copy's stored media paths are
// re-expressed for its folder and the connected assets nothing names are
// dropped from it.
//
// The copy is built under a temporary name beside the target and moved onto
// it only when complete, with a rename that never replaces: afterwards the
// target either does not exist or is the whole copy.
#pragma once

#include <expected>
#include <filesystem>

#include "core/project/project_error.h"
#include "core/project/sqlite.h"

namespace vc {

// AlreadyExists when anything is at the target (a file, even empty, or a
// folder); Io for a NUL byte, Corrupt for a target that is not UTF-8.
[[nodiscard]] std::expected<void, ProjectError> save_project_as(
    const std::filesystem::path& source, const std::filesystem::path& target);

// The tables that hold stored media paths.
enum class StoredPathTable { Sources, ConnectedAssets };

// Each row's stored path, written for a project in `old_dir`, rewritten for
// one in `new_dir`: the legacy share form as "//...", absolute values kept,
// relative ones re-expressed (lexically when the media no longer resolves).
[[nodiscard]] std::expected<void, ProjectError> rebase_stored_paths(
    SqliteConnection& copy, StoredPathTable table, const std::filesystem::path& old_dir,
    const std::filesystem::path& new_dir);

}  // namespace vc
