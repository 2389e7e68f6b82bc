// Stored media paths: the text a project keeps in the `rel_path` columns of
// `sources` and `connected_assets`, and the way back to a file-system path.
//
// The stored form is relative to the project file's directory whenever one
// exists, so that a project folder moves together with its media:
//
//   project /p/show.vellumcast   media /p/media/a.mp4  ->  media/a.mp4
//                                media /m/a.mp4        ->  ../m/a.mp4
//                                media /p (the folder) ->  /p
//
// `stored_source_path` is the only writer and `resolve_stored_path` the only
// reader. Values written on another platform still read: "C:/m/a.mp4",
// "//srv/share/a.mp4" and "\\?\..." are absolute and come back unchanged, and
// the legacy share form "UNC/srv/share/a.mp4" reads as "//srv/share/a.mp4"
// unless the project folder holds that entry. On POSIX a backslash is an
// ordinary name character and is stored as it is.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/project/project.h"
#include "core/project/project_error.h"

namespace vc {

// The project file's path without its last component; "." when nothing is
// left (a bare file name, an empty path, a root).
[[nodiscard]] std::filesystem::path project_directory(const std::filesystem::path& project_file);

// The stored form of `media` for a project in `project_dir`: relative when both
// resolve and share a root, else the normalised canonical media path. Absent
// only when the media path does not resolve to an existing entry; callers turn
// that into `UnrelatablePath`.
[[nodiscard]] std::optional<std::string> stored_source_path(
    const std::filesystem::path& project_dir, const std::filesystem::path& media);

// A POSIX root, a drive with a root ("C:/m", "C:\m"), a share ("//srv/share",
// "\\srv\share") or a verbatim path ("\\?\C:\m").
[[nodiscard]] bool is_absolute_stored_path(std::string_view stored);

// The stored text of an absolute path. POSIX paths keep every character,
// backslashes included.
[[nodiscard]] std::string normalize_stored_path(const std::filesystem::path& absolute);

// The file-system path a stored value names; the file need not exist.
[[nodiscard]] std::filesystem::path resolve_stored_path(const std::filesystem::path& project_dir,
                                                        std::string_view stored);

// "UNC/srv/share/x" as "//srv/share/x", unless the project folder holds an
// entry at UNC/srv/share/x; absent for every other value.
[[nodiscard]] std::optional<std::filesystem::path> legacy_unc_stored_path(
    const std::filesystem::path& project_dir, std::string_view stored);

// The project folder with each "/"-separated segment appended in turn.
[[nodiscard]] std::filesystem::path join_stored_segments(const std::filesystem::path& project_dir,
                                                         std::string_view stored);

// What importing a file would replace: the primary source (of the first
// placement) and the work done on it.
struct ImportImpact {
  std::optional<std::filesystem::path> current_source_path;  // absent: no placement
  uint64_t edit_count = 0;                                   // `undo_cursor`
  bool same_source = false;  // the offered file has the primary source's stored path
  bool has_transcript = false;
  bool operator==(const ImportImpact&) const = default;
};

// Reads only; a project without placements has nothing to lose, whatever its
// undo log holds.
[[nodiscard]] std::expected<ImportImpact, ProjectError> get_import_impact(
    Project& project, const std::filesystem::path& offered);

}  // namespace vc
