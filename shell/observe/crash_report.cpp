/*
 * Turns a report into JSON text and keeps it as a private file in a folder of bounded size. The
 * records map each struct to its JSON keys; crash_report_text goes through them, and keep_report
 * writes that text to a hidden temporary file, renames it and then prunes the folder. File names
 * begin with a fixed-width UTC time, so sorting paths as text sorts them by age, and both listing
 * and pruning rest on that. The system name and kernel release are read on first use and shared
 * from then on.
 */
#include "shell/observe/crash_report.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/base/unique_fd.h"
#include "core/json/record.h"

namespace vc::observe {

namespace {

struct UtcTimeCodec {
  static void write(JsonWriter& writer, Clock::time_point at) { writer.string(utc_timestamp(at)); }
};

// Writes the tags as one object in the map's key order, so equal tags give equal text whatever
// order they were set in: b=2 then a=1 comes out as {"a":"1","b":"2"}.
struct TagsCodec {
  static void write(JsonWriter& writer, const Tags& tags) {
    writer.begin_object();
    for (const auto& [key, value] : tags) {
      writer.key(key);
      writer.string(value);
    }
    writer.end_object();
  }
};

}  // namespace

template <class = void>
auto json_record(RecordTag<Breadcrumb>) {
  return record<Breadcrumb>(
      "Breadcrumb", field("category", &Breadcrumb::category), field("level", &Breadcrumb::level),
      field("message", &Breadcrumb::message), field("data", &Breadcrumb::data),
      field<UtcTimeCodec>("timestamp", &Breadcrumb::timestamp));
}

template <class = void>
auto json_record(RecordTag<OsInfo>) {
  return record<OsInfo>("OsInfo", field("name", &OsInfo::name), field("kernel", &OsInfo::kernel));
}

template <class = void>
auto json_record(RecordTag<CrashFrame>) {
  return record<CrashFrame>(
      "CrashFrame", field("pc", &CrashFrame::pc), field("module", &CrashFrame::module),
      field("offset", &CrashFrame::offset), field("function", &CrashFrame::function));
}

template <class = void>
auto json_record(RecordTag<CrashThread>) {
  return record<CrashThread>(
      "CrashThread", field("id", &CrashThread::id), field("name", &CrashThread::name),
      field("crashed", &CrashThread::crashed), field("frames", &CrashThread::frames),
      field("error", &CrashThread::error, Absent::Omit));
}

template <class = void>
auto json_record(RecordTag<CrashModule>) {
  return record<CrashModule>("CrashModule", field("path", &CrashModule::path),
                             field("base", &CrashModule::base),
                             field("build_id", &CrashModule::build_id));
}

// The registers are a map from text to text, the same type as Tags, so the tag codec serves for
// them too.
template <class = void>
auto json_record(RecordTag<NativeCrash>) {
  return record<NativeCrash>(
      "NativeCrash", field("signal", &NativeCrash::signal),
      field("signal_number", &NativeCrash::signal_number), field("si_code", &NativeCrash::si_code),
      field("address", &NativeCrash::address), field("thread_id", &NativeCrash::thread_id),
      field("threads", &NativeCrash::threads), field("unwind_error", &NativeCrash::unwind_error),
      field("modules", &NativeCrash::modules),
      field<TagsCodec>("registers", &NativeCrash::registers));
}

// The order of the fields here is the order of the keys in the text, which the tests compare
// character by character. An absent crash leaves out its key, so an event report has no "crash" at
// all.
template <class = void>
auto json_record(RecordTag<CrashReport>) {
  return record<CrashReport>(
      "CrashReport", field("kind", &CrashReport::kind), field("level", &CrashReport::level),
      field("message", &CrashReport::message),
      field<UtcTimeCodec>("timestamp", &CrashReport::timestamp),
      field("release", &CrashReport::release), field("install_id", &CrashReport::install_id),
      field("os", &CrashReport::os), field("thread", &CrashReport::thread),
      field<TagsCodec>("tags", &CrashReport::tags), field("extras", &CrashReport::extras),
      field("breadcrumbs", &CrashReport::breadcrumbs),
      field("crash", &CrashReport::crash, Absent::Omit));
}

namespace {

constexpr std::string_view kReportSuffix = ".json";

struct UtcParts {
  std::tm calendar{};
  int64_t micros = 0;  // within the second
};

// Splits a time into its UTC calendar fields and the microseconds within that second, which stay
// in 0 to 999999 for times before 1970 too.
UtcParts utc_parts(Clock::time_point at) {
  const int64_t since_epoch =
      std::chrono::floor<std::chrono::microseconds>(at).time_since_epoch().count();
  // Integer division rounds toward zero, so a negative count is rounded down by hand. For -1 the
  // seconds are -((1 + 999999) / 1000000) = -1 and the micros -1 + 1000000 = 999999, which reads
  // as 23:59:59.999999 on the last day of 1969.
  const int64_t seconds =
      since_epoch >= 0 ? since_epoch / 1'000'000 : -((-since_epoch + 999'999) / 1'000'000);
  UtcParts parts;
  parts.micros = since_epoch - seconds * 1'000'000;
  const std::time_t whole = static_cast<std::time_t>(seconds);
  ::gmtime_r(&whole, &parts.calendar);
  return parts;
}

// The leading dot keeps out the temporary files of keep_report, which would otherwise be listed
// and counted before they are complete. A bare ".json" is no report either.
bool is_report_file_name(std::string_view name) {
  return name.size() > kReportSuffix.size() && !name.starts_with('.') &&
         name.ends_with(kReportSuffix);
}

// Each missing folder from the top down, readable by its owner only.
std::expected<void, IoError> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  // A folder that exists is taken as it is, with its mode unchanged. A check that fails counts as
  // missing, and mkdir then gives the real error.
  if (std::filesystem::is_directory(folder, ignored)) return {};
  const std::filesystem::path parent = folder.parent_path();
  // The recursion ends at an empty parent, as of the relative path "Crashes", or at the root,
  // which is its own parent.
  if (!parent.empty() && parent != folder) {
    if (auto made = make_private_folder(parent); !made) return made;
  }
  // EEXIST is accepted because another process may have made the folder since the check. It also
  // lets a plain file of that name through; creating the report inside it then fails and is
  // reported.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(io_error_from_errno("create", folder, errno));
  }
  return {};
}

std::expected<void, IoError> write_private_file(const std::filesystem::path& path,
                                                std::string_view bytes) {
  // O_EXCL makes the open fail when the name is taken, so an existing file is not overwritten and
  // a link is not followed.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(io_error_from_errno("create", path, errno));
  // One write may take only part of the bytes, so the view is advanced by what was written until
  // it is empty.
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::unexpected(io_error_from_errno("write", path, errno));
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  // A report must survive the crash or power loss that may follow it.
  if (::fsync(file.get()) != 0) return std::unexpected(io_error_from_errno("write", path, errno));
  return {};
}

void remove_oldest(const std::filesystem::path& folder) {
  const std::vector<std::filesystem::path> files = report_files(folder);
  // The sum on the left avoids an unsigned subtraction that would wrap with fewer than
  // kKeptReports files. With 51 files only index 0, the oldest, goes; with 50 or fewer none does.
  for (size_t i = 0; i + kKeptReports < files.size(); ++i) {
    std::error_code ignored;  // another writer may have removed it already
    std::filesystem::remove(files[i], ignored);
  }
}

OsInfo read_os() {
  OsInfo info;
  // The first file that opens decides, even if it holds no pretty name; the name then falls back
  // to "Linux".
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    info.name = os_pretty_name(std::string(std::istreambuf_iterator<char>(in), {}));
    break;
  }
  if (info.name.empty()) info.name = "Linux";
  utsname system{};
  if (::uname(&system) == 0) info.kernel = system.release;
  return info;
}

}  // namespace

std::string utc_timestamp(Clock::time_point at) {
  const UtcParts parts = utc_parts(at);
  const std::tm& c = parts.calendar;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", c.tm_year + 1900, c.tm_mon + 1,
                     c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec, parts.micros);
}

std::string crash_report_text(const CrashReport& report) {
  return to_json_text(report);
}

// The fixed-width fields make text order the same as time order for four-digit years. Reports of
// the same microsecond are ordered by their uuid.
std::string report_file_name(Clock::time_point at, std::string_view uuid) {
  const UtcParts parts = utc_parts(at);
  const std::tm& c = parts.calendar;
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:06}Z-{}{}", c.tm_year + 1900, c.tm_mon + 1,
                     c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec, parts.micros, uuid, kReportSuffix);
}

std::vector<std::filesystem::path> report_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with the
  // files found so far. The increment that takes an error code is used because ++ would throw.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (is_report_file_name(it->path().filename().native())) files.push_back(it->path());
  }
  std::ranges::sort(files);
  return files;
}

// Shows the report under its final name only once it is written and synced. On failure it returns
// the first error and leaves the older reports alone.
std::expected<std::filesystem::path, IoError> keep_report(const std::filesystem::path& folder,
                                                          const CrashReport& report,
                                                          std::string_view uuid) {
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  const std::string name = report_file_name(report.timestamp, uuid);
  const std::filesystem::path path = folder / name;
  // The temporary file lies in the same folder, since rename works only within one filesystem and
  // there replaces the name in a single step.
  const std::filesystem::path temporary = folder / ("." + name + ".part");
  auto written = write_private_file(temporary, crash_report_text(report) + "\n");
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(io_error_from_errno("rename", temporary, errno));
  }
  // Reached when either the write or the rename failed. An error of the removal is dropped, so the
  // caller learns the first cause.
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(written.error());
  }
  // Pruning comes last, so a failed write costs no older report and the new file counts toward the
  // limit.
  remove_oldest(folder);
  return path;
}

const OsInfo& this_os() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for it.
  static const OsInfo info = read_os();
  return info;
}

std::string os_pretty_name(std::string_view os_release) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::istringstream lines{std::string(os_release)};
  for (std::string line; std::getline(lines, line);) {
    // The key must start the line, so "XPRETTY_NAME=no" does not match. The first line that
    // matches decides.
    if (!line.starts_with(kKey)) continue;
    // Trailing spaces and a carriage return go before the quotes are looked at, as they would
    // otherwise hide the closing quote.
    std::string_view value = std::string_view(line).substr(kKey.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
    // Both ends must be the same quote, and the length check keeps a single lone quote from being
    // taken as its own partner.
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    if (quoted) value = value.substr(1, value.size() - 2);
    std::string name;
    for (size_t i = 0; i < value.size(); ++i) {
      if (quoted && value[i] == '\\' && i + 1 < value.size()) ++i;  // a shell escape
      name += value[i];
    }
    return name;
  }
  return {};
}

}  // namespace vc::observe
