// The open project inside the dispatcher, and the steps that create, install,
// copy, checkpoint and close it.
//
// The shell runs the slow steps (creating or opening and loading a project
// file, the save-as copy) without the dispatcher lock, on a connection no
// session uses yet, and the short steps under it:
//
//   newProject        create_project_session | install_session
//   openProject       open_project_session   | install_session, present_primary_source
//   saveAs            prepare_save_as | save_project_copy | switch_to_saved_copy
//   duplicateProject  prepare_save_as | save_project_copy | commit_duplicate
//   idle thread       checkpoint_project_if_idle
//   shutdown          checkpoint_project, then close_session
//
// State that is not stored in the project file (playback, position, sequences,
// edit mode, flags) starts afresh at every install.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "core/analysis/audio_analysis.h"
#include "core/edit/edit_model.h"
#include "core/export/programme_analysis.h"
#include "core/ipc/ipc_error.h"
#include "core/ipc/reply_table.h"
#include "core/ipc/request_values.h"
#include "core/playback/playback_engine.h"
#include "core/project/caption_style.h"
#include "core/project/project.h"
#include "core/time/rational.h"

namespace vc {

class Dispatcher;

// Idle, or Pending with the change count the previous poll saw.
struct IdleCheckpointState {
  std::optional<int64_t> pending;
  bool operator==(const IdleCheckpointState&) const = default;
};

// A project file made or opened, with the edit loaded from it; absent when the
// project has nothing to edit yet.
struct LoadedProject {
  Project project;
  std::optional<EditModel> edit_model;
};

// The newest audio analysis and what it was taken of.
struct CachedAudioAnalysis {
  AudioAnalysisKey key;
  AudioAnalysis analysis;
};

struct ProjectSession {
  // The initial values of an install: all flags false, sequences 0, edit mode edit.
  ProjectSession(LoadedProject loaded, int64_t changes, std::shared_ptr<CaptionStyleCell> cell)
      : checkpointed_changes(changes),
        caption_style_cell(std::move(cell)),
        edit_model(std::move(loaded.edit_model)),
        project(std::move(loaded.project)) {}

  // analyzeAudio's cache, never stored in the project file.
  std::optional<CachedAudioAnalysis> audio_analysis;
  IdleCheckpointState idle_checkpoint;
  Rational position{0, 1};  // programme time of the playhead
  uint64_t frame_seq = 0;   // carried by the next preview frame
  uint64_t newest_seek_seq = 0;
  uint64_t play_generation = 0;  // a play commit of an older one is stale
  int64_t checkpointed_changes = 0;
  EditMode edit_mode = EditMode::Edit;
  bool playing = false;
  bool play_pending = false;
  bool preview_burn_in_armed = false;
  bool preview_punctuation_cues = false;
  // Members are dropped last first: a session releases the project connection,
  // then the edit model, then the caption style cell, then the running play
  // (stopping its stream), and the cached analysis last of all.
  std::optional<PlaybackHandle> playback;  // the audio stream of a play
  std::shared_ptr<CaptionStyleCell> caption_style_cell;
  std::optional<EditModel> edit_model;
  Project project;
};

// What a save-as or duplicate copies from and to.
struct SaveAsPlan {
  std::filesystem::path source;
  std::filesystem::path target;
};

// Outside the lock: a new project file (project_already_exists when anything is
// at the path) with its session state loaded. A load failure closes the new
// connection and leaves the file on disk.
[[nodiscard]] std::expected<LoadedProject, IpcError> create_project_session(
    const std::filesystem::path& path);

// Outside the lock: an existing project file (project_not_found when there is
// none), migrated when older, with its session state loaded.
[[nodiscard]] std::expected<LoadedProject, IpcError> open_project_session(
    const std::filesystem::path& path);

// Replaces the open session, if any, by one over the loaded project with the
// initial values; replies ack.
Reply install_session(Dispatcher& dispatcher, LoadedProject loaded);

// no_project_open without a session.
[[nodiscard]] std::expected<SaveAsPlan, IpcError> prepare_save_as(
    Dispatcher& dispatcher, const std::filesystem::path& target);

// Outside the lock: the consistent copy of the project file at the target.
[[nodiscard]] std::expected<void, IpcError> save_project_copy(const SaveAsPlan& plan);

// Releases the open session, then opens, loads and installs the copy; savedAs.
// If the copy does not open, no project is open afterwards.
[[nodiscard]] std::expected<Reply, IpcError> switch_to_saved_copy(Dispatcher& dispatcher,
                                                                  const SaveAsPlan& plan);

// The duplicate's commit: savedAs with the target's text; the session stays.
[[nodiscard]] std::expected<Reply, IpcError> commit_duplicate(Dispatcher& dispatcher,
                                                              const SaveAsPlan& plan);

// Nothing without a session.
std::optional<std::filesystem::path> current_project_path(const Dispatcher& dispatcher);

// The primary source's media path when a project is open and the file is
// there; nothing otherwise, every failure swallowed.
std::optional<std::filesystem::path> present_primary_source(Dispatcher& dispatcher);

// With a session, "PRAGMA wal_checkpoint(TRUNCATE)"; its failure is storage.
[[nodiscard]] std::expected<void, IpcError> checkpoint_project(Dispatcher& dispatcher);

// Checkpoints when the change count was the same at this poll and the previous
// one and differs from the count at the last checkpoint; whether it ran. A
// failed checkpoint stays Pending, so the next quiet poll tries again.
[[nodiscard]] std::expected<bool, IpcError> checkpoint_project_if_idle(Dispatcher& dispatcher);

// Leaves no session; nothing to do without one.
void close_session(Dispatcher& dispatcher);

// The savedAs reply: the path as text, ill-formed UTF-8 as U+FFFD.
Reply saved_as_reply(const std::filesystem::path& path);

}  // namespace vc
