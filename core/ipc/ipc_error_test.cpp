/*
 * Pins the wire form of IpcErrorCode: its names, its numbers and its size. One table of names,
 * indexed by the code's value, is checked in both directions, a few enumerators are tied to fixed
 * numbers, and near misses of a name must find nothing. The table and the numbers are written out
 * by hand here, so a change to the enum shows up as a failure instead of moving the expectation
 * with it.
 */
#include "core/ipc/ipc_error.h"

#include <gtest/gtest.h>

#include <iterator>

namespace vc {
namespace {

// The wire names in index order; the index is the code's value on the wire.
constexpr std::string_view kExpectedNames[] = {"project_not_found",
                                               "project_already_exists",
                                               "not_a_project",
                                               "newer_schema",
                                               "project_corrupt",
                                               "unknown_source",
                                               "unknown_asset",
                                               "asset_missing",
                                               "relink_hash_mismatch",
                                               "unrelatable_path",
                                               "io",
                                               "unsupported_format",
                                               "media_unavailable",
                                               "media_probe_failed",
                                               "export_failed",
                                               "stream_unavailable",
                                               "transcription_unavailable",
                                               "model_unavailable",
                                               "transcription_failed",
                                               "download_failed",
                                               "invalid_command",
                                               "lane_occupied",
                                               "video_card_overlap",
                                               "off_tick_grid",
                                               "unknown_word",
                                               "empty_word_list",
                                               "point_out_of_bounds",
                                               "range_out_of_bounds",
                                               "no_cut_at",
                                               "cut_exists",
                                               "region_already_removed",
                                               "nothing_to_restore",
                                               "illegal_boundary_move",
                                               "nothing_to_clear",
                                               "internal_command",
                                               "clip_orphaned",
                                               "cancelled",
                                               "no_project_open",
                                               "no_transcript",
                                               "structural_edit_in_correction_mode",
                                               "arithmetic",
                                               "storage"};

TEST(IpcErrorCode, EveryIndexHasItsWireNameAndBack) {
  // A fatal check, because the loop below runs to kIpcErrorCodeCount and would read past the table
  // if the enum had grown without it. A new code needs a new row here, at the same index.
  ASSERT_EQ(std::size(kExpectedNames), kIpcErrorCodeCount);
  for (std::size_t i = 0; i < kIpcErrorCodeCount; ++i) {
    // The cast works as a walk over the codes because they run from 0 without gaps.
    const auto code = static_cast<IpcErrorCode>(i);
    EXPECT_EQ(ipc_error_code_name(code), kExpectedNames[i]) << "index " << i;
    EXPECT_EQ(ipc_error_code_from_name(kExpectedNames[i]), code) << kExpectedNames[i];
  }
}

// The walk by index never uses an enumerator's own name, so two enumerators swapped in the enum
// would still pass it. These fixed points catch that, and also an insertion: a code added before
// Io would move it from 10 to 11. Storage at 41 is the last of the 42 rows.
TEST(IpcErrorCode, NamedEnumeratorsSitAtTheirWireIndex) {
  EXPECT_EQ(static_cast<int>(IpcErrorCode::ProjectNotFound), 0);
  EXPECT_EQ(static_cast<int>(IpcErrorCode::Io), 10);
  EXPECT_EQ(static_cast<int>(IpcErrorCode::InvalidCommand), 20);
  EXPECT_EQ(static_cast<int>(IpcErrorCode::StructuralEditInCorrectionMode), 39);
  EXPECT_EQ(static_cast<int>(IpcErrorCode::Storage), 41);
  // The code takes one byte, whatever the number of names.
  EXPECT_EQ(sizeof(IpcErrorCode), 1u);
}

TEST(IpcErrorCode, OnlyExactNamesAreFound) {
  // The lookup neither folds case, trims spaces, swaps separators nor strips a prefix. The empty
  // string is a miss like the others, not a default code.
  for (std::string_view name :
       {"", "IO", "Io", "io ", "invalid-command", "invalidCommand", "storage_", "vc::io"}) {
    EXPECT_EQ(ipc_error_code_from_name(name), std::nullopt) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace vc
