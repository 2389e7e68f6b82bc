// For tests: a project whose source 1 is talk.wav beside it, for the
// operations that read the programme's audio.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/dispatcher_testing.h"
#include "core/ipc/session.h"
#include "core/project/session_load_testing.h"

namespace vc::dispatcher_testing {

// A project at talk.vellumcast whose source 1 is talk.wav beside it, placed
// over 10 s, with the edit tests' words loaded when asked for.
struct AnalysedProject {
  testing::TempDir dir;
  Dispatcher dispatcher;
  explicit AnalysedProject(bool words) {
    dispatcher_testing::install_new_project(dispatcher, dir / "talk.vellumcast");
    if (words) {
      session_load_testing::add_ten_second_transcript(project());
      // Opened again, so that the words are loaded into the edit model.
      close_session(dispatcher);
      auto loaded = open_project_session(dir / "talk.vellumcast");
      EXPECT_TRUE(loaded);
      if (loaded) (void)install_session(dispatcher, std::move(*loaded));
    } else {
      session_load_testing::add_source(project());
      session_load_testing::add_placement(project(), 0, 10, 1);
    }
  }
  Project& project() { return dispatcher.session->project; }
  std::filesystem::path media() const { return dir / "talk.wav"; }
};

}  // namespace vc::dispatcher_testing
