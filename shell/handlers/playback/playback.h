// The play and seek requests, which start the audio and render a frame
// without the dispatcher mutex, between a locked prepare and commit:
//
//   play  "play#prepare" prepare_play_programme | start_audio_stream |
//         "play#commit" commit_play, then the play job to the pump worker
//         (a failed start: "play#abort" clear_play_pending, then the failure)
//   seek  ScrubSupersede raised | "seek#prepare" prepare_seek |
//         render_scrub_frame, send_frame | "seek#commit" emit_seek_frame_ready
//
// A stale play (a newer play, pause or seek came between) answers ack and
// sends no job; a superseded seek, or one with nothing to show, answers ack
// with no frame and no event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/playback/audio_output.h"
#include "core/playback/playback_report.h"
#include "shell/host/app.h"

namespace vc::handlers {

// The audio host plays go to, when registered (tests); else default_audio_host().
struct PlaybackAudioHost {
  std::shared_ptr<AudioHost> host;
};

// The points where tests step in; empty in the program.
struct PlaybackSeams {
  // Between the started audio and play's commit.
  std::function<void()> before_play_commit;
  // With the seek's seek_seq, before its frame is rendered.
  std::function<void(std::optional<uint64_t>)> before_seek_render;
};
PlaybackSeams& playback_seams();

ReplyOutcome handle_play(IpcRequest& request, const host::AppHandle& app);
ReplyOutcome handle_seek(IpcRequest& request, const host::AppHandle& app);

// The play job's metrics sink: "[canvas_play] session: " and
// "[canvas_play] session json: " lines; nothing for no metrics.
void log_play_metrics(const std::optional<PlaybackReport>& metrics);

}  // namespace vc::handlers
