// The rows a session load reads, written straight into a test's project: a
// source, its placements, and the words and regions of the edit tests' ten
// second transcript.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "core/edit/edit_model_testing.h"
#include "core/project/project.h"
#include "core/project/project_testing.h"

namespace vc::session_load_testing {

inline void add_source(Project& project) {
  project_testing::exec(project.connection(),
                        "INSERT INTO sources (source_id, rel_path, content_hash, probe_json) "
                        "VALUES (1, 'talk.wav', '" +
                            std::string(64, 'a') + "', '{}')");
}

inline void add_placement(Project& project, int64_t position, int64_t out_num, int64_t out_den) {
  project_testing::exec(
      project.connection(),
      fmt::format("INSERT INTO placements (track_id, source_id, position, axis_num, axis_den, "
                  "src_in_num, src_in_den, src_out_num, src_out_den) VALUES ((SELECT track_id "
                  "FROM tracks WHERE kind = 'audio'), 1, {}, 0, 1, 0, 1, {}, {})",
                  position, out_num, out_den));
}

// Source 1 over 10 s, placed once: words 11 to 15 of ten_second_transcript,
// no_speech over [4, 7) and silence over [8, 10); word 15 is speaker 2's.
inline void add_ten_second_transcript(Project& project) {
  add_source(project);
  add_placement(project, 0, 10, 1);
  SqliteConnection& connection = project.connection();
  project_testing::exec(connection,
                        "INSERT INTO speakers (speaker_id, source_id, label) VALUES (2, 1, "
                        "'Guest'), (1, 1, 'Host')");
  for (const SourceWord& word : vc::testing::ten_second_transcript().words) {
    project_testing::exec(
        connection,
        fmt::format("INSERT INTO words (word_id, source_id, seq, text, start_num, start_den, "
                    "end_num, end_den, speaker_id) VALUES ({}, 1, {}, '{}', {}, {}, {}, {}, {})",
                    word.id, word.seq, word.text, word.start.num, word.start.den, word.end.num,
                    word.end.den, word.id == 15 ? "2" : "NULL"));
  }
  project_testing::exec(connection,
                        "INSERT INTO non_speech_regions (source_id, kind, start_num, start_den, "
                        "end_num, end_den) VALUES (1, 'no_speech', 4, 1, 7, 1), (1, 'silence', 16, "
                        "2, 10, 1)");
}

}  // namespace vc::session_load_testing
