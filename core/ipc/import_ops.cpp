/*
 * Brings a media file into the open project and finds the media of a stored source again. An
 * import checks the container by file extension, probes the file, hashes its content and then
 * records it in the project. The split form does the slow probing and hashing in
 * probe_import_media without a dispatcher and stores the result in commit_media_import; the
 * one-shot form does it all in one call. Both end in store_import, which drops the session's edit
 * model when a source was newly placed.
 */
#include "core/ipc/import_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/hash/content_hash.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/error_mapping.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/internal/checked_path.h"
#include "core/ipc/op.h"
#include "core/ipc/reply.h"
#include "core/project/sources.h"
#include "core/project/stored_path.h"

namespace vc {

namespace {

// The smallest advance worth reporting, one percent of the whole.
constexpr float kProgressStep = 0.01f;

// Plain range tests keep the mapping independent of the locale and leave bytes outside ASCII as
// they are.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string transformed(std::string_view text, char (*map)(char)) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), map);
  return out;
}

// Joins the labels in table order with commas, for the error message.
std::string supported_labels() {
  std::string labels;
  for (const ContainerRow& row : kContainers) {
    if (!labels.empty()) labels += ", ";
    labels += row.label;
  }
  return labels;
}

IpcError no_duration_error() {
  return IpcError{IpcErrorCode::MediaProbeFailed,
                  "container reports no duration; cannot place a clip"};
}

// Import step 2 of the commit and what follows it, shared by both forms.
std::expected<replies::Imported, IpcError> store_import(ProjectSession& session,
                                                        const std::filesystem::path& path,
                                                        const PreparedImport& prepared,
                                                        EventSink& sink) {
  const MediaProbe& probe = prepared.probe;
  auto imported =
      import_source(session.project, path, prepared.content_hash, prepared.probe_json,
                    probe.has_video, prepared.duration_micros, probe.fps_num, probe.fps_den);
  // On failure the edit model is left alone and no final progress is sent.
  if (!imported) return std::unexpected(to_ipc_error(imported.error()));
  // A placed source may have replaced the history the model was built from.
  if (!imported->already_placed) session.edit_model.reset();
  // Completion is announced once the source is stored, so a listener that sees 1.0 can rely on the
  // import having succeeded.
  sink.emit(events::ImportProgress{1.0f});
  return replies::Imported{
      .source_id = imported->source_id,
      .clip_id = imported->placement_id,
      .duration_micros = prepared.duration_micros,
      .has_audio = probe.has_audio,
      .has_video = probe.has_video,
      .width = probe.width,
      .height = probe.height,
      .fps_num = probe.fps_num,
      .fps_den = probe.fps_den,
      .color = probe.color,
      .audio_rate = probe.audio_rate,
      .audio_channels = probe.audio_channels,
      .audio_bitrate = probe.audio_bitrate,
      .is_noop = imported->already_placed,
      .source_volume = prepared.source_volume,
  };
}

}  // namespace

// ---- Containers -----------------------------------------------------------------

std::variant<ContainerKind, std::string> classify_container(std::string_view path) {
  // Both slash styles end a directory, and the dot is searched for in the last part alone, so a
  // dot in a folder name, as in "dir.v1/clip", is not taken for an extension.
  const size_t separator = path.find_last_of("/\\");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  const size_t dot = name.rfind('.');
  // No dot, a leading dot or a trailing dot all mean there is no usable extension: "clip", ".clip"
  // and "clip." each give "unknown".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string("unknown");
  }
  const std::string extension = transformed(name.substr(dot + 1), ascii_lower);
  // The extension was lowered first, so the table's entries must be in lower case to match.
  for (const ContainerRow& row : kContainers) {
    if (row.extension == extension) return row.kind;
  }
  // A string result means the container is unsupported. It is the extension in capitals, ready for
  // the message: "clip.xyz" gives "XYZ".
  return transformed(extension, ascii_upper);
}

IpcError unsupported_format_error(std::string_view label) {
  // Built on the first refusal and kept for later ones.
  static const std::string labels = supported_labels();
  return IpcError{
      IpcErrorCode::UnsupportedFormat,
      fmt::format("unsupported file format \"{}\"; supported formats: {}", label, labels)};
}

std::expected<ContainerKind, IpcError> supported_container(std::string_view path) {
  auto kind = classify_container(path);
  if (const auto* label = std::get_if<std::string>(&kind)) {
    return std::unexpected(unsupported_format_error(*label));
  }
  return std::get<ContainerKind>(kind);
}

// ---- Progress -----------------------------------------------------------------

void ProgressPacer::operator()(float fraction) {
  // The first call passes, and so does any fraction of 1 or more, so completion is not swallowed.
  // Otherwise the step is measured from the last value sent: after 0.50, 0.505 is dropped and 0.52
  // passes. A fraction that falls back is dropped as well.
  if (last_ && fraction < 1.0f && fraction - *last_ < kProgressStep) return;
  last_ = fraction;
  emit_(fraction);
}

// ---- Media import ---------------------------------------------------------------

std::string build_probe_json(const MediaProbe& probe, int64_t duration_micros) {
  // Works on a copy, so the stored text carries the given duration while the caller's probe stays
  // as it was.
  MediaProbe stored = probe;
  stored.duration_micros = duration_micros;
  return probe_json_text(stored);
}

// Success guarantees that duration_micros is set; both import forms dereference it without testing
// again.
std::expected<MediaProbe, IpcError> probe_for_import(const std::filesystem::path& path) {
  auto probe = open_media_input(path);
  if (!probe) return std::unexpected(IpcError{IpcErrorCode::MediaProbeFailed, probe.error().text});
  if (!probe->duration_micros) return std::unexpected(no_duration_error());
  return std::move(*probe);
}

std::expected<void, IpcError> check_import_support(Dispatcher& dispatcher, std::string_view path) {
  // The format is judged first, so an unsupported file is reported even when no project is open.
  if (auto kind = supported_container(path); !kind) return std::unexpected(std::move(kind.error()));
  if (auto session = require_open_project(dispatcher); !session) {
    return std::unexpected(std::move(session.error()));
  }
  return {};
}

std::expected<PreparedImport, IpcError> probe_import_media(
    const std::filesystem::path& path, const std::function<void(float)>& progress) {
  // Probing comes before hashing, so a file that cannot be used is refused without being read
  // through for its hash.
  auto probe = probe_for_import(path);
  if (!probe) return std::unexpected(std::move(probe.error()));
  ProgressPacer paced(progress);
  // The callback refers to the one pacer and does not copy it, because the pacer remembers the
  // last fraction it sent.
  auto hash = compute_content_hash(path, kContentHashChunkSize,
                                   [&paced](float fraction) { paced(fraction); });
  if (!hash) {
    return std::unexpected(
        IpcError{IpcErrorCode::Io, "could not hash media file: " + hash.error().message});
  }
  // Taken out before the probe is moved into the result below.
  const int64_t duration_micros = *probe->duration_micros;
  std::string probe_json = build_probe_json(*probe, duration_micros);
  return PreparedImport{std::move(*probe), duration_micros, std::move(probe_json), std::move(*hash),
                        classify_project_location(path).volume};
}

std::expected<replies::Imported, IpcError> commit_media_import(Dispatcher& dispatcher,
                                                               const std::filesystem::path& path,
                                                               const PreparedImport& prepared,
                                                               EventSink& sink) {
  // The session is looked up now, since the probing step takes no dispatcher and its result
  // carries no session.
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  return store_import(**session, path, prepared, sink);
}

std::expected<replies::Imported, IpcError> import_media_one_shot(Dispatcher& dispatcher,
                                                                 const std::filesystem::path& path,
                                                                 EventSink& sink) {
  // The order here is format, probe, project, then hash. A file that cannot be probed is therefore
  // reported before a missing project.
  if (auto kind = supported_container(path.native()); !kind) {
    return std::unexpected(std::move(kind.error()));
  }
  auto probe = probe_for_import(path);
  if (!probe) return std::unexpected(std::move(probe.error()));
  const int64_t duration_micros = *probe->duration_micros;
  std::string probe_json = build_probe_json(*probe, duration_micros);

  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  // Sent after the checks, so a request refused by them emits no progress. The hash callback below
  // does nothing, which leaves this 0 and the 1 from store_import as the two events of a
  // successful import.
  sink.emit(events::ImportProgress{0.0f});
  auto hash = compute_content_hash(path, kContentHashChunkSize, [](float) {});
  if (!hash) return std::unexpected(to_ipc_error(io_error(hash.error())));

  const PreparedImport prepared{std::move(*probe), duration_micros, std::move(probe_json),
                                std::move(*hash), classify_project_location(path).volume};
  return store_import(**session, path, prepared, sink);
}

// ---- Source media ---------------------------------------------------------------

std::expected<std::filesystem::path, IpcError> find_source_media(Dispatcher& dispatcher,
                                                                 SourceId source_id) {
  auto session = require_open_project(dispatcher);
  if (!session) return std::unexpected(std::move(session.error()));
  auto media = resolve_source_media_path((*session)->project, source_id);
  if (!media) return std::unexpected(to_ipc_error(media.error()));
  // A missing file is a successful lookup with its own variant, not an error of the resolver. It
  // becomes an io error here, naming the relative path to relink.
  if (const auto* missing = std::get_if<SourceMediaMissing>(&*media)) {
    return std::unexpected(IpcError{
        IpcErrorCode::Io, "source media file is missing (relink required): " + missing->rel_path});
  }
  return std::get<SourceMediaPresent>(*media).path;
}

std::expected<std::filesystem::path, IpcError> resolve_source_media(Dispatcher& dispatcher,
                                                                    SourceId source_id) {
  return find_source_media(dispatcher, source_id);
}

// ---- Rows -----------------------------------------------------------------------

ReplyOutcome check_import_support_op(OpContext&, ops::CheckImportSupport& op) {
  // Looks at the extension alone, without requiring an open project as check_import_support does.
  if (auto kind = supported_container(op.path.text); !kind) {
    return std::unexpected(std::move(kind.error()));
  }
  return replies::Ack{};
}

ReplyOutcome get_import_impact_op(OpContext& context, ops::GetImportImpact& op) {
  auto path = checked_path(op.path);
  if (!path) return std::unexpected(std::move(path.error()));
  // Reads the session from the context directly, so this row must run with a project open.
  auto impact = get_import_impact(context.session->project, *path);
  if (!impact) return std::unexpected(to_ipc_error(impact.error()));
  const bool has_current = impact->current_source_path.has_value();
  // There is work at stake when a different source would replace a current one that has edits or a
  // transcript. Importing the same source again, or importing into a project without one, reports
  // none. The edit count is capped at the 32-bit maximum, since a plain cast would wrap a larger
  // one to a small number.
  replies::ImportImpact reply{
      .same_source = impact->same_source,
      .has_work = has_current && !impact->same_source &&
                  (impact->edit_count != 0 || impact->has_transcript),
      .has_transcript = impact->has_transcript,
      .edit_count = static_cast<uint32_t>(
          std::min<uint64_t>(impact->edit_count, std::numeric_limits<uint32_t>::max())),
      .current_source_path = std::nullopt,
  };
  if (has_current) reply.current_source_path = display_path(*impact->current_source_path);
  return reply;
}

ReplyOutcome import_media_op(OpContext& context, ops::ImportMedia& op) {
  auto path = checked_path(op.path);
  if (!path) return std::unexpected(std::move(path.error()));
  auto imported = import_media_one_shot(context.dispatcher, *path, context.sink);
  if (!imported) return std::unexpected(std::move(imported.error()));
  return std::move(*imported);
}

}  // namespace vc
