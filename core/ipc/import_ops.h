// Long operations and media import.
//
// A long operation runs in up to three steps so that the file work never holds
// the dispatcher mutex:
//
//   prepare (mutex held)  ->  job (no mutex)  ->  commit (mutex held)
//
// A prepare step returns owned values and keeps no reference into the session;
// a job never touches the session; a commit first checks that a project is
// still open, since it may have been closed or replaced while the job ran. The
// shell's router runs the steps apart; the dispatcher's row runs them back to
// back (the one-shot form), emitting only the opening and closing progress.
//
//   importMedia  check_import_support | probe_import_media | commit_media_import
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/edit/ids.h"
#include "core/ipc/op_context.h"
#include "core/ipc/op_table.h"
#include "core/media/media_probe.h"
#include "core/project/volume.h"

namespace vc {

class Dispatcher;
class EventSink;

// ---- Containers -----------------------------------------------------------------

enum class ContainerKind : uint8_t { Mp4, Mov, Mkv, WebM, Mp3, Wav, Aac };

struct ContainerRow {
  ContainerKind kind;
  std::string_view extension;  // matched without regard to ASCII case
  std::string_view label;      // what messages show
};

inline constexpr std::array<ContainerRow, 7> kContainers{{
    {ContainerKind::Mp4, "mp4", "MP4"},
    {ContainerKind::Mov, "mov", "MOV"},
    {ContainerKind::Mkv, "mkv", "MKV"},
    {ContainerKind::WebM, "webm", "WebM"},
    {ContainerKind::Mp3, "mp3", "MP3"},
    {ContainerKind::Wav, "wav", "WAV"},
    {ContainerKind::Aac, "aac", "AAC"},
}};

// By the extension of the path's last component ("/" or "\" separated) alone;
// the file is never opened. Unsupported: the extension upper-cased ("GZ" for
// archive.tar.gz), or "unknown" when there is none (".mp4", "notes.", "dir\").
[[nodiscard]] std::variant<ContainerKind, std::string> classify_container(std::string_view path);

// unsupported_format: unsupported file format "GZ"; supported formats: MP4, MOV, ...
[[nodiscard]] IpcError unsupported_format_error(std::string_view label);

// The container, or the unsupported-format error.
[[nodiscard]] std::expected<ContainerKind, IpcError> supported_container(std::string_view path);

// ---- Progress -----------------------------------------------------------------

// Passes a fraction on when it has grown by at least 0.01 since the last one
// passed on, or has reached 1.0; the first one always.
class ProgressPacer {
 public:
  explicit ProgressPacer(std::function<void(float)> emit) : emit_(std::move(emit)) {}
  void operator()(float fraction);

 private:
  std::function<void(float)> emit_;
  std::optional<float> last_;
};

// ---- Media import ---------------------------------------------------------------

// What the import job hands to the commit; all owned.
struct PreparedImport {
  MediaProbe probe;
  int64_t duration_micros = 0;
  std::string probe_json;
  std::string content_hash;
  std::optional<SourceVolume> source_volume;
};

// The thirteen keys of the stored probe in byte order, absent values as null.
[[nodiscard]] std::string build_probe_json(const MediaProbe& probe, int64_t duration_micros);

// The probe, or media_probe_failed with the probe's text or, without a
// duration, "container reports no duration; cannot place a clip".
[[nodiscard]] std::expected<MediaProbe, IpcError> probe_for_import(
    const std::filesystem::path& path);

// Prepare: a supported container (even with no project open), then an open
// project.
[[nodiscard]] std::expected<void, IpcError> check_import_support(Dispatcher& dispatcher,
                                                                 std::string_view path);

// Job, for the shell's router: probe, probe_json, the content hash with its
// progress paced at 0.01 (failure: io "could not hash media file: ..."), and the
// location class of the file.
[[nodiscard]] std::expected<PreparedImport, IpcError> probe_import_media(
    const std::filesystem::path& path, const std::function<void(float)>& progress);

// Commit: the source and its frame rate stored in one transaction; a source
// newly placed drops the session's cached model; importProgress 1.0; imported.
[[nodiscard]] std::expected<replies::Imported, IpcError> commit_media_import(
    Dispatcher& dispatcher, const std::filesystem::path& path, const PreparedImport& prepared,
    EventSink& sink);

// The dispatcher's form: the file is classified and probed before the project
// is looked at; importProgress 0.0 once the project is there.
[[nodiscard]] std::expected<replies::Imported, IpcError> import_media_one_shot(
    Dispatcher& dispatcher, const std::filesystem::path& path, EventSink& sink);

// ---- Source media ---------------------------------------------------------------

// The absolute path of the source's media file; io "source media file is
// missing (relink required): <stored path>" when it is not there.
[[nodiscard]] std::expected<std::filesystem::path, IpcError> find_source_media(
    Dispatcher& dispatcher, SourceId source_id);
// The same lookup, as the shell's source-based commands name it.
[[nodiscard]] std::expected<std::filesystem::path, IpcError> resolve_source_media(
    Dispatcher& dispatcher, SourceId source_id);

// ---- Rows -----------------------------------------------------------------------

// ack for a supported name; no project, no file.
ReplyOutcome check_import_support_op(OpContext& context, ops::CheckImportSupport& op);
ReplyOutcome get_import_impact_op(OpContext& context, ops::GetImportImpact& op);
ReplyOutcome import_media_op(OpContext& context, ops::ImportMedia& op);

}  // namespace vc
