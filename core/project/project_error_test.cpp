/*
 * Checks the text of project errors. One table holds an error of each of the 11 kinds, made by its
 * builder or, for Sqlite, by conversion from SqliteError, beside the kind and the sentence it must
 * give; a second test covers paths that are not valid UTF-8.
 */
#include "core/project/project_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vc {
namespace {

TEST(ProjectError, EveryKindHasItsText) {
  // The sentences are written out in full rather than taken from the macro list, so a changed
  // wording or a misnamed placeholder fails here. The Io case quotes the system's own reason for
  // ENOSPC.
  const struct {
    ProjectError error;
    ProjectErrorKind kind;
    std::string_view text;
  } cases[] = {
      {project_already_exists("/p/Talk.vellumcast"), ProjectErrorKind::AlreadyExists,
       "project file already exists: /p/Talk.vellumcast"},
      {project_not_found("Talk.vellumcast"), ProjectErrorKind::NotFound,
       "project file not found: Talk.vellumcast"},
      {not_a_project(), ProjectErrorKind::NotAProject, "file is not a vellumcast project"},
      {newer_schema(9, 7), ProjectErrorKind::NewerSchema,
       "project schema v9 is newer than supported v7"},
      {project_corrupt("meta table has no schema_version"), ProjectErrorKind::Corrupt,
       "project metadata is corrupt: meta table has no schema_version"},
      {unknown_source(-4), ProjectErrorKind::UnknownSource, "unknown source id: -4"},
      {unknown_asset(12), ProjectErrorKind::UnknownAsset, "unknown connected asset id: 12"},
      {relink_hash_mismatch("aa", "bb"), ProjectErrorKind::RelinkHashMismatch,
       "content hash mismatch: expected aa, candidate hashed to bb"},
      {unrelatable_path("/p/Talk.vellumcast", "/q/a.wav"), ProjectErrorKind::UnrelatablePath,
       "cannot express a relative path from project /p/Talk.vellumcast to /q/a.wav"},
      {io_error(io_error_from_errno("copy", "/p/Talk.vellumcast", ENOSPC)), ProjectErrorKind::Io,
       "could not copy Talk.vellumcast: No space left on device (os error 28)"},
      {SqliteError{SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: sources.content_hash"},
       ProjectErrorKind::Sqlite, "UNIQUE constraint failed: sources.content_hash"},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.text);
    EXPECT_EQ(expected.error.kind, expected.kind);
    EXPECT_EQ(expected.error.text(), expected.text);
  }
  EXPECT_EQ(project_error_kind_name(ProjectErrorKind::RelinkHashMismatch), "RelinkHashMismatch");
}

TEST(ProjectError, PathsShowIllFormedBytesAsReplacementCharacters) {
  // C3 A9 is a well-formed sequence and stays. FF and FE can never occur in UTF-8, so each becomes
  // a U+FFFD of its own, two in all.
  EXPECT_EQ(project_not_found("/p/caf\xC3\xA9-\xFF\xFE.vellumcast").text(),
            "project file not found: /p/caf\xC3\xA9-\uFFFD\uFFFD.vellumcast");
}

}  // namespace
}  // namespace vc
