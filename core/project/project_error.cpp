/*
 * Builds the project store's errors and renders them as text. Each builder starts from of_kind and
 * fills the fields its kind's text names; text() later picks the format string by kind and puts
 * those fields into it, so the sentence is made on demand. Paths pass through display_path while
 * the error is built, so what the error holds is already well-formed UTF-8.
 */
#include "core/project/project_error.h"

#include <fmt/format.h>

#include <array>

#include "core/edit/text_keys.h"

namespace vc {
namespace {

struct ProjectErrorRow {
  std::string_view name;
  std::string_view text;
};

// Expanded from the same list as the enum, so row i belongs to the enumerator of value i; row_of
// relies on that order.
constexpr std::array<ProjectErrorRow, kProjectErrorKindCount> kProjectErrorRows = {{
#define VC_PROJECT_ERROR_ROW(name, text) {#name, text},
    VC_PROJECT_ERRORS(VC_PROJECT_ERROR_ROW)
#undef VC_PROJECT_ERROR_ROW
}};

// Stops the build when a kind is added or removed until the number here is changed with it.
static_assert(kProjectErrorKindCount == 11);

// The index is not checked: the kind must be a declared enumerator, 0 to 10.
const ProjectErrorRow& row_of(ProjectErrorKind kind) {
  return kProjectErrorRows[static_cast<size_t>(kind)];
}

ProjectError of_kind(ProjectErrorKind kind) {
  ProjectError error;
  error.kind = kind;
  return error;
}

}  // namespace

std::string_view project_error_kind_name(ProjectErrorKind kind) {
  return row_of(kind).name;
}

ProjectError::ProjectError(const SqliteError& error)
    : kind(ProjectErrorKind::Sqlite), message(error.message), sqlite_code(error.code) {}

std::string ProjectError::text() const {
  // The format string comes from the table at run time, so fmt::runtime stands in for the
  // compile-time check. Every field is passed by name and fmt ignores those a text does not use:
  // found 9 and supported 7 give "project schema v9 is newer than supported v7".
  return fmt::format(fmt::runtime(row_of(kind).text), fmt::arg("path", path),
                     fmt::arg("target", target), fmt::arg("message", message),
                     fmt::arg("expected", expected), fmt::arg("candidate", candidate),
                     fmt::arg("found", found), fmt::arg("supported", supported),
                     fmt::arg("id", id));
}

ProjectError project_already_exists(const std::filesystem::path& path) {
  ProjectError error = of_kind(ProjectErrorKind::AlreadyExists);
  error.path = display_path(path);
  return error;
}

ProjectError project_not_found(const std::filesystem::path& path) {
  ProjectError error = of_kind(ProjectErrorKind::NotFound);
  error.path = display_path(path);
  return error;
}

ProjectError not_a_project() {
  return of_kind(ProjectErrorKind::NotAProject);
}

ProjectError newer_schema(int64_t found, int64_t supported) {
  ProjectError error = of_kind(ProjectErrorKind::NewerSchema);
  error.found = found;
  error.supported = supported;
  return error;
}

ProjectError project_corrupt(std::string message) {
  ProjectError error = of_kind(ProjectErrorKind::Corrupt);
  error.message = std::move(message);
  return error;
}

ProjectError unknown_source(SourceId source_id) {
  ProjectError error = of_kind(ProjectErrorKind::UnknownSource);
  error.id = source_id.value;
  return error;
}

ProjectError unknown_asset(int64_t asset_id) {
  ProjectError error = of_kind(ProjectErrorKind::UnknownAsset);
  error.id = asset_id;
  return error;
}

ProjectError relink_hash_mismatch(std::string expected, std::string candidate) {
  ProjectError error = of_kind(ProjectErrorKind::RelinkHashMismatch);
  error.expected = std::move(expected);
  error.candidate = std::move(candidate);
  return error;
}

ProjectError unrelatable_path(const std::filesystem::path& project,
                              const std::filesystem::path& target) {
  ProjectError error = of_kind(ProjectErrorKind::UnrelatablePath);
  error.path = display_path(project);
  error.target = display_path(target);
  return error;
}

ProjectError io_error(const IoError& error) {
  // The string overload sets the kind and the message; the errno is added only here, so an error
  // built from a bare message keeps os_code 0.
  ProjectError project_error = io_error(error.message);
  project_error.os_code = error.code;
  return project_error;
}

ProjectError io_error(std::string message) {
  ProjectError error = of_kind(ProjectErrorKind::Io);
  error.message = std::move(message);
  return error;
}

std::string display_path(const std::filesystem::path& path) {
  return replace_ill_formed_utf8(path.native());
}

}  // namespace vc
