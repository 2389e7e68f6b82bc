/*
 * Turns media paths into the text a project stores, and that text back into file-system paths.
 * Writing resolves the media and the project folder on disk, compares them component by component
 * and falls back to the absolute text when no usable relative one exists. Reading tries the legacy
 * share form, then an absolute value, then a join to the project folder. The import check uses
 * both directions on the primary source to tell what an import would replace.
 */
#include "core/project/stored_path.h"

#include <system_error>
#include <vector>

#include "core/project/project_error.h"
#include "core/project/sqlite.h"
#include "core/project/undo_log.h"

namespace vc {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLegacyUncPrefix = "UNC/";

// The canonical path of an existing entry. A path holding a NUL byte would be
// cut short by the system call, naming another file, so it resolves to nothing.
std::optional<fs::path> canonical_path(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

bool is_plain_name(const fs::path& component) {
  return !component.empty() && component != "." && component != ".." &&
         !component.has_root_directory();
}

// A "." or the empty name of a trailing separator adds nothing.
bool is_current_dir(const fs::path& component) {
  return component.empty() || component == ".";
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The segments from canonical `dir` to canonical `media` joined by "/", or
// absent when no relative form exists (nothing in common, or media == dir).
std::optional<std::string> relative_stored_form(const fs::path& dir, const fs::path& media) {
  auto dir_at = dir.begin();
  auto media_at = media.begin();
  // Whole components are compared, byte for byte: for /p/q and /m/a.mp4 only the root matches,
  // which leaves two ".." steps and then m/a.mp4, giving ../../m/a.mp4.
  while (dir_at != dir.end() && media_at != media.end() && dir_at->native() == media_at->native()) {
    ++dir_at;
    ++media_at;
  }
  std::vector<std::string> segments;
  for (; dir_at != dir.end(); ++dir_at) {
    if (is_current_dir(*dir_at)) continue;
    // A root left over here means the paths share no start, so no number of ".." steps leads from
    // one to the other.
    if (!is_plain_name(*dir_at)) return std::nullopt;
    segments.emplace_back("..");
  }
  for (; media_at != media.end(); ++media_at) {
    if (is_current_dir(*media_at)) continue;
    if (!is_plain_name(*media_at)) return std::nullopt;
    segments.push_back(display_path(*media_at));
  }
  if (segments.empty()) return std::nullopt;
  std::string stored = segments.front();
  for (size_t i = 1; i < segments.size(); ++i) {
    stored += '/';
    stored += segments[i];
  }
  return stored;
}

}  // namespace

bool is_absolute_stored_path(std::string_view stored) {
  if (stored.starts_with('/') || stored.starts_with("\\\\")) return true;
  // The size test guards the three indexes; "C:" alone is too short and stays a relative name.
  return stored.size() >= 3 && is_drive_letter(stored[0]) && stored[1] == ':' &&
         (stored[2] == '/' || stored[2] == '\\');
}

fs::path project_directory(const fs::path& project_file) {
  // "/p/show.vellumcast/" names the same file as "/p/show.vellumcast".
  const fs::path file = project_file.has_filename() ? project_file : project_file.parent_path();
  // Catches the empty path and "/", which is its own parent; a bare file name passes and gets "."
  // from its empty parent below.
  if (!file.has_relative_path()) return ".";
  fs::path dir = file.parent_path();
  if (dir.empty()) return ".";
  return dir;
}

std::optional<std::string> stored_source_path(const fs::path& project_dir, const fs::path& media) {
  const std::optional<fs::path> canonical_media = canonical_path(media);
  if (!canonical_media) return std::nullopt;
  // Both sides must be canonical, or media offered through a link would not match the folder's
  // real path. A folder that does not resolve costs only the relative form.
  if (const std::optional<fs::path> canonical_dir = canonical_path(project_dir)) {
    std::optional<std::string> relative = relative_stored_form(*canonical_dir, *canonical_media);
    // A folder named "C:" or "\\srv" inside the project would read back as an
    // absolute value naming another file; the absolute form names this one.
    if (relative && !is_absolute_stored_path(*relative)) return relative;
  }
  return normalize_stored_path(*canonical_media);
}

std::string normalize_stored_path(const fs::path& absolute) {
  return display_path(absolute);
}

fs::path resolve_stored_path(const fs::path& project_dir, std::string_view stored) {
  // Must come before the join: "UNC/..." does not count as absolute and would be read as a folder
  // in the project.
  if (std::optional<fs::path> share = legacy_unc_stored_path(project_dir, stored)) return *share;
  if (is_absolute_stored_path(stored)) return fs::path(stored);
  return join_stored_segments(project_dir, stored);
}

std::optional<fs::path> legacy_unc_stored_path(const fs::path& project_dir,
                                               std::string_view stored) {
  if (!stored.starts_with(kLegacyUncPrefix)) return std::nullopt;
  const fs::path entry = join_stored_segments(project_dir, stored);
  std::error_code error;
  // A missing entry sets the error too, so only an entry that can be examined keeps the value
  // relative. A NUL skips the lookup, which would stop at it and test another name.
  if (entry.native().find('\0') == std::string::npos) {
    (void)fs::status(entry, error);
    if (!error) return std::nullopt;
  }
  return fs::path("//" + std::string(stored.substr(kLegacyUncPrefix.size())));
}

fs::path join_stored_segments(const fs::path& project_dir, std::string_view stored) {
  fs::path joined = project_dir;
  size_t start = 0;
  while (true) {
    const size_t slash = stored.find('/', start);
    // Without a further slash the length is huge and substr clamps it to the end. A segment holds
    // no "/", so on POSIX it cannot be absolute and make /= discard the project folder.
    joined /= fs::path(stored.substr(start, slash - start));
    if (slash == std::string_view::npos) return joined;
    start = slash + 1;
  }
}

std::expected<ImportImpact, ProjectError> get_import_impact(Project& project,
                                                            const fs::path& offered) {
  SqliteConnection& connection = project.connection();
  auto primary = connection.prepare_cached(
      "SELECT s.source_id, s.rel_path FROM placements c JOIN sources s "
      "ON s.source_id = c.source_id ORDER BY c.placement_id LIMIT 1");
  if (!primary) return std::unexpected(primary.error());
  auto row = primary->step();
  if (!row) return std::unexpected(row.error());
  // Returns before the undo cursor is read, so a corrupt cursor is no error while nothing is
  // placed.
  if (!*row) return ImportImpact{};
  const SourceId source_id = primary->column_int64(0);
  // Copied, because the column's view ends with the statement's next step, reset or drop.
  const std::string rel_path(primary->column_text(1));

  const fs::path dir = project_directory(project.path());
  ImportImpact impact;
  // An offered file that does not resolve has no stored form and so compares unequal: it counts as
  // another source, not as an error.
  impact.same_source = stored_source_path(dir, offered) == rel_path;

  auto words =
      connection.prepare_cached("SELECT EXISTS (SELECT 1 FROM words WHERE source_id = ?1)");
  if (!words) return std::unexpected(words.error());
  if (auto bound = words->bind(1, source_id); !bound) return std::unexpected(bound.error());
  auto exists = words->step();
  if (!exists) return std::unexpected(exists.error());
  // EXISTS gives a row either way, holding 0 or 1, so the value decides and not the row.
  impact.has_transcript = *exists && words->column_int64(0) != 0;

  auto cursor = read_undo_cursor(project);
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  impact.edit_count = *cursor;
  impact.current_source_path = resolve_stored_path(dir, rel_path);
  return impact;
}

}  // namespace vc
