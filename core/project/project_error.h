// The project store's one error type: 11 kinds, each with one fixed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/io_error.h"
#include "core/edit/ids.h"
#include "core/project/sqlite.h"

namespace vc {

// kind, text. Placeholders name the fields of ProjectError the kind carries; a
// path is shown as UTF-8 with ill-formed bytes as U+FFFD. Io and Sqlite show the
// inner error's own text, nothing around it.
#define VC_PROJECT_ERRORS(X)                                                           \
  X(AlreadyExists, "project file already exists: {path}")                              \
  X(NotFound, "project file not found: {path}")                                        \
  X(NotAProject, "file is not a vellumcast project")                                   \
  X(NewerSchema, "project schema v{found} is newer than supported v{supported}")       \
  X(Corrupt, "project metadata is corrupt: {message}")                                 \
  X(UnknownSource, "unknown source id: {id}")                                          \
  X(UnknownAsset, "unknown connected asset id: {id}")                                  \
  X(RelinkHashMismatch,                                                                \
    "content hash mismatch: expected {expected}, candidate hashed to {candidate}")     \
  X(UnrelatablePath, "cannot express a relative path from project {path} to {target}") \
  X(Io, "{message}")                                                                   \
  X(Sqlite, "{message}")

enum class ProjectErrorKind : uint8_t {
#define VC_PROJECT_ERROR_ENUMERATOR(name, text) name,
  VC_PROJECT_ERRORS(VC_PROJECT_ERROR_ENUMERATOR)
#undef VC_PROJECT_ERROR_ENUMERATOR
};

inline constexpr size_t kProjectErrorKindCount = 0
#define VC_PROJECT_ERROR_COUNT(name, text) +1
    VC_PROJECT_ERRORS(VC_PROJECT_ERROR_COUNT)
#undef VC_PROJECT_ERROR_COUNT
    ;

// "AlreadyExists", ... as declared.
std::string_view project_error_kind_name(ProjectErrorKind kind);

// Made by the builders below; each kind fills only the fields its text names.
struct ProjectError {
  ProjectErrorKind kind = ProjectErrorKind::Sqlite;
  std::string path;     // AlreadyExists, NotFound; the project for UnrelatablePath
  std::string target;   // UnrelatablePath
  std::string message;  // Corrupt; the inner error's text for Io and Sqlite
  std::string expected;
  std::string candidate;
  int64_t found = 0;
  int64_t supported = 0;
  int64_t id = 0;
  int sqlite_code = 0;  // Sqlite: SQLite's extended result code
  int os_code = 0;      // Io: the errno value, 0 for a refusal made before any call

  ProjectError() = default;
  // Every failing SQLite call is the Sqlite kind, so a database error converts
  // without ceremony (`return std::unexpected(statement.error());`).
  ProjectError(const SqliteError& error);  // NOLINT(google-explicit-constructor)

  // The Display text.
  std::string text() const;
  bool operator==(const ProjectError&) const = default;
};

ProjectError project_already_exists(const std::filesystem::path& path);
ProjectError project_not_found(const std::filesystem::path& path);
ProjectError not_a_project();
ProjectError newer_schema(int64_t found, int64_t supported);
ProjectError project_corrupt(std::string message);
ProjectError unknown_source(SourceId source_id);
ProjectError unknown_asset(int64_t asset_id);
ProjectError relink_hash_mismatch(std::string expected, std::string candidate);
ProjectError unrelatable_path(const std::filesystem::path& project,
                              const std::filesystem::path& target);
ProjectError io_error(const IoError& error);
ProjectError io_error(std::string message);

// The text as UTF-8, each ill-formed byte sequence shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace vc
