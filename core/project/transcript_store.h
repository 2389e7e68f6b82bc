// A source's transcript in the project file: its words, speakers and
// non-speech regions, replaced whole by each transcription pass.
#pragma once

#include "core/edit/ids.h"
#include "core/project/sqlite.h"

namespace vc {

// Deletes the source's corrections, words, speakers and regions, in that order
// (corrections name words, words name speakers). Opens no transaction of its
// own and stops at the first failing statement.
[[nodiscard]] SqliteResult<void> delete_source_transcript(SqliteConnection& connection,
                                                          SourceId source_id);

}  // namespace vc
