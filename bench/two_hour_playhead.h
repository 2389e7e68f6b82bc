// The two-hour edit (two_hour_edit.h) as an open session, with a connected
// clip on every twentieth clip (all of them played), a tenth of them images,
// over a source file and an image file that are there (neither is media).
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "bench/two_hour_edit.h"
#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/reply.h"
#include "core/ipc/session.h"
#include "core/project/connected_assets.h"
#include "core/project/sources.h"

namespace vc {

// Closed when dropped.
class TwoHourPlayhead {
 public:
  TwoHourPlayhead() {
    const std::filesystem::path media = dir_ / "talk.mp4";
    std::ofstream(media) << "media";
    const std::filesystem::path still = dir_ / "still.png";
    std::ofstream(still) << "still";
    auto project = create_project(dir_ / "bench.vellumcast");
    if (!project) throw std::runtime_error(project.error().text());
    auto source = import_source(*project, media, std::string(64, 'a'), "{}", true, 7'200'000'000,
                                std::nullopt, std::nullopt);
    if (!source) throw std::runtime_error(source.error().text());
    auto asset = import_connected_asset_row(
        *project, still, {std::nullopt, std::string(64, 'b'), 5, 640, 360, false});
    if (!asset) throw std::runtime_error(asset.error().text());
    EditState state = two_hour_edit_state(false);
    Timeline& timeline = state.timeline->timeline;
    for (int64_t k = 0; k < 100; ++k) {
      const ClipRecord& host = timeline.clips[static_cast<size_t>(20 * k)];
      ConnectedContent content = ConnectedText{"lower third", TextStyle{}};
      if (k % 10 == 0) content = ConnectedImage{*asset};
      timeline.connected.push_back({k + 1, host.id, *rational_add(host.source_in, Rational{1, 1}),
                                    Rational{2, 1}, 1, ConnectedFrame{5000, 5000, 2000}, content});
    }
    state.timeline->next_connected_id = 101;
    auto model = new_edit_model(two_hour_transcript(), std::move(state));
    if (!model) throw std::runtime_error(model.error().text);
    (void)install_session(dispatcher, LoadedProject{std::move(*project), std::move(*model)});
  }
  TwoHourPlayhead(const TwoHourPlayhead&) = delete;
  TwoHourPlayhead& operator=(const TwoHourPlayhead&) = delete;
  ~TwoHourPlayhead() { close_session(dispatcher); }

  Dispatcher dispatcher;

 private:
  testing::TempDir dir_;
};

}  // namespace vc
