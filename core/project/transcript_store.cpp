#include "core/project/transcript_store.h"

#include <array>
#include <string_view>

namespace vc {
namespace {

constexpr std::array<std::string_view, 4> kDeleteTranscript = {
    "DELETE FROM corrections WHERE word_id IN (SELECT word_id FROM words WHERE source_id = ?1)",
    "DELETE FROM words WHERE source_id = ?1",
    "DELETE FROM speakers WHERE source_id = ?1",
    "DELETE FROM non_speech_regions WHERE source_id = ?1",
};

}  // namespace

SqliteResult<void> delete_source_transcript(SqliteConnection& connection, SourceId source_id) {
  for (std::string_view sql : kDeleteTranscript) {
    if (auto deleted = execute_cached(connection, sql, source_id); !deleted) {
      return std::unexpected(deleted.error());
    }
  }
  return {};
}

}  // namespace vc
