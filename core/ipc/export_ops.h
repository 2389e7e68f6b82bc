// The text exports: the chapters text, the description, a caption file and
// the timeline document. Each has a prepare step, which reads the project and
// builds the text it will write (the shell runs it under the dispatcher lock),
// and a job, which only writes that text; the dispatcher's rows run both back
// to back. Exports never change the project.
//
//   getYoutubeChapters  the chapters text, no file
//   exportChapters      the chapters text (may be empty)
//   exportDescription   the stored description and the chapters text, or no file
//   exportCaptions      SRT or WebVTT of the programme or one export range
//   exportTimeline      the FCPXML document of the primary source
//
// The audio export renders, treats and encodes the programme in its job, from
// what prepare_audio_export gathered:
//
//   exportAudio         prepare_audio_export | export_audio_job
//
// A file is written through a temporary file beside it, so a failed export
// leaves an earlier file at the path as it was.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/captions/caption_cues.h"
#include "core/edit/annotation_view.h"
#include "core/edit/edit_model.h"
#include "core/edit/ids.h"
#include "core/export/format_choices.h"
#include "core/ipc/audio_render_ops.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/ipc/reply.h"
#include "core/ipc/request_path.h"
#include "core/project/loudness.h"

namespace vc {

struct ProjectSession;

// The span of an export: the whole programme ({0/1, no end}) without a
// clip_id, else the export range's output span [start, end). An unknown id is
// invalid_command "no clip with id 7"; a range whose words are all cut is
// clip_orphaned with its title; a part that is no valid time, or an end before
// the start, is arithmetic.
[[nodiscard]] std::expected<CaptionRange, IpcError> resolve_export_range(
    const EditModel& model, std::optional<ExportRangeId> clip_id);
// The same over views already built.
[[nodiscard]] std::expected<CaptionRange, IpcError> resolve_export_range_in(
    std::span<const ExportRangeView> views, std::optional<ExportRangeId> clip_id);

// What the export writes, and the words its failure is told with.
enum class TextExportKind { Captions, Chapters, Description, Timeline };

struct PreparedTextExport {
  TextExportKind kind = TextExportKind::Chapters;
  std::optional<std::string> text;  // none: nothing to write, no file is made
  std::string output_path;          // as the request gave it, free of NUL bytes
};

[[nodiscard]] std::expected<PreparedTextExport, IpcError> prepare_chapter_export(
    const EditModel& model, const RequestPath& output_path);
[[nodiscard]] std::expected<PreparedTextExport, IpcError> prepare_description_export(
    ProjectSession& session, const EditModel& model, const RequestPath& output_path);
[[nodiscard]] std::expected<PreparedTextExport, IpcError> prepare_caption_export(
    const EditModel& model, const ops::ExportCaptions& op);
// All of the timeline export but the write: the primary source (the one the
// edit is built on), its media file, probe and the whole document.
[[nodiscard]] std::expected<PreparedTextExport, IpcError> export_timeline(
    ProjectSession& session, const EditModel& model, const ops::ExportTimeline& op);

// Writes the prepared text, if any: io "failed to write chapters to <path>:
// <the system's reason>" on failure.
[[nodiscard]] std::expected<void, IpcError> export_text_job(const PreparedTextExport& prepared);

// A NUL byte in output_path: invalid_command "output_path must not contain a
// NUL byte, got …".
template <class O>
std::optional<IpcError> check_output_path(const O& op) {
  auto path = op.output_path.checked("output_path");
  if (!path) return invalid_command(std::move(path.error()));
  return std::nullopt;
}
// After the path, a format other than exactly "fcpxml": unsupported_format.
std::optional<IpcError> check_export_timeline(const ops::ExportTimeline& op);

// The audio render preparation of the request: chapters only for mp3.
[[nodiscard]] std::expected<PreparedAudioRender, IpcError> prepare_audio_export(
    Dispatcher& dispatcher, RenderPlan plan, const ops::ExportAudio& op);

// Renders the programme at the conformed rate (else the source's), runs the
// cleanup, room-echo and loudness treatments the record and target ask for,
// encodes it into a temporary file beside output_path, tags an mp3 with its
// chapter marks and renames the file over output_path. A failed render,
// treatment or encode leaves an earlier file at output_path as it was; a
// failed tagging puts the encoded file in place and answers export_failed
// "id3 chapter tagging failed: …".
[[nodiscard]] std::expected<replies::Exported, IpcError> export_audio_job(
    const PreparedAudioRender& prepared, AudioFormat format,
    const std::optional<LoudnessTarget>& loudness, const std::filesystem::path& output_path);

ReplyOutcome get_youtube_chapters_op(OpContext& context, ops::GetYoutubeChapters& op);
ReplyOutcome export_chapters_op(OpContext& context, ops::ExportChapters& op);
ReplyOutcome export_description(OpContext& context, ops::ExportDescription& op);
ReplyOutcome export_captions_op(OpContext& context, ops::ExportCaptions& op);
// exportTimelineProgress 0.0 before the document is built, 1.0 after the write.
ReplyOutcome export_timeline_op(OpContext& context, ops::ExportTimeline& op);
// The plan, the loudness target's check, the preparation; exportProgress 0.0
// once prepared and 1.0 after a successful job.
ReplyOutcome export_audio_one_shot(OpContext& context, ops::ExportAudio& op);

}  // namespace vc
