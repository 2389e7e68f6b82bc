/*
 * Fetches a release feed, downloads the package it names, verifies it and puts it in place of the
 * running program. The feed supplies both the package's url and its signature; download() keeps
 * the verified file and its feed together, and install() copies that file beside the program,
 * verifies the copy and renames it over the program. The plug-in part wraps these steps as
 * commands that run on a worker pool and share one state. An install records the new program's
 * path in that state and asks the host to exit; the after-exit step then reads the path and starts
 * the new program.
 */
#include "shell/plugins/updater/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/base/unique_fd.h"
#include "core/json/codec.h"
#include "core/json/record.h"
#include "shell/host/pools.h"
#include "shell/plugins/updater/minisign.h"

#ifndef VC_UPDATER_ENDPOINT
#define VC_UPDATER_ENDPOINT ""
#endif
#ifndef VC_UPDATER_PUBLIC_KEY
#define VC_UPDATER_PUBLIC_KEY ""
#endif

namespace vc::host {

template <class = void>
auto json_record(RecordTag<ReleaseFeed>) {
  return record<ReleaseFeed>(
      "ReleaseFeed", field("version", &ReleaseFeed::version), field("url", &ReleaseFeed::url),
      field("signature", &ReleaseFeed::signature), field("notes", &ReleaseFeed::notes));
}

namespace {

namespace fs = std::filesystem;

constexpr size_t kMostFeedBytes = size_t{1} << 20;
constexpr size_t kChunkBytes = size_t{1} << 16;
constexpr std::string_view kTargetMark = "{{target}}";

std::string errno_text() {
  return std::strerror(errno);
}

std::string feed_url(std::string endpoint) {
  // The search resumes where the replacement was put in; it ends because the target's name does
  // not contain the mark. ".../{{target}}.json" becomes ".../linux-x86_64.json".
  for (size_t at = endpoint.find(kTargetMark); at != std::string::npos;
       at = endpoint.find(kTargetMark, at)) {
    endpoint.replace(at, kTargetMark.size(), kUpdateTarget);
  }
  return endpoint;
}

std::expected<std::unique_ptr<ModelBody>, std::string> open_https(const HttpsClient& client,
                                                                  std::string_view url) {
  // The address is judged before anything is logged or a connection is opened.
  if (auto refused = download_url_refusal(url)) return std::unexpected(*refused);
  fmt::print(stderr, "[updater] fetching {}\n", url_for_log(url));
  auto body = open_model_range(client, url, 0);
  if (!body) return std::unexpected(std::move(body.error().text));
  return std::move(*body);
}

// Each chunk of the body to `sink`, which may refuse to go on.
template <class Sink>
std::expected<void, std::string> drain(ModelBody& body, Sink sink) {
  std::vector<std::byte> chunk(kChunkBytes);
  while (true) {
    auto got = body.read(chunk);
    if (!got) return std::unexpected(got.error());
    // A read of zero bytes is the end of the body, not an error.
    if (*got == 0) return {};
    if (auto kept = sink(std::span<const std::byte>(chunk.data(), *got)); !kept) return kept;
  }
}

std::expected<void, std::string> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, and the loop goes on with the rest. Zero written
    // for a non-empty span counts as a failure, so the loop cannot spin without progress.
    if (written <= 0) return std::unexpected(errno_text());
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

// A new file in the folder, named from `stem` and made unique.
std::expected<std::pair<UniqueFd, fs::path>, std::string> temporary_file(const fs::path& folder,
                                                                         std::string_view stem) {
  // mkostemp overwrites the X's in place, so `pattern` must be a writable string and holds the
  // file's real name afterwards.
  std::string pattern = (folder / fmt::format("{}-XXXXXX", stem)).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(errno_text());  // errno stays for the caller
  return std::pair{std::move(fd), fs::path(pattern)};
}

std::expected<void, std::string> finish_file(int fd, mode_t mode) {
  // The data is flushed to disk before the caller goes on to verify, keep or rename the file.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return std::unexpected(errno_text());
  return {};
}

// `to` stays open and remains the caller's; only the source is opened and closed here.
std::expected<void, std::string> copy_into(const fs::path& from, int to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(errno_text());
  std::vector<std::byte> chunk(kChunkBytes);
  while (true) {
    const ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno_text());
    if (got == 0) return {};
    if (auto written = write_all(to, std::span(chunk.data(), static_cast<size_t>(got))); !written) {
      return written;
    }
  }
}

std::expected<void, std::string> verified(const UpdaterSettings& settings, const ReleaseFeed& feed,
                                          const fs::path& file) {
  auto key = parse_minisign_key(settings.public_key);
  auto checked = key ? verify_minisign(*key, feed.signature, file)
                     : std::expected<void, std::string>(std::unexpected(key.error()));
  if (!checked) {
    // install() recognizes this opening, "update package", and passes the text on without a second
    // prefix. An unusable public key is reported under it as well.
    return std::unexpected(
        fmt::format("update package signature does not verify: {}", checked.error()));
  }
  return {};
}

// "0.5.10" gives {0, 5, 10}. An empty part ("", "0..1", "1."), a part with anything but digits,
// and a number too large for 64 bits each give none.
std::optional<std::vector<uint64_t>> dotted_numbers(std::string_view version) {
  std::vector<uint64_t> numbers;
  while (true) {
    const std::string_view part = version.substr(0, version.find('.'));
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
      return std::nullopt;
    }
    numbers.push_back(number);
    // The part is the whole rest, so no dot was left; otherwise the part and its dot are cut off
    // and the loop goes on.
    if (part.size() == version.size()) return numbers;
    version.remove_prefix(part.size() + 1);
  }
}

}  // namespace

UpdaterSettings build_updater_settings(const AppFolders& folders) {
  std::error_code unknown;
  // With an error code the call does not throw; on failure the path is empty.
  fs::path executable = fs::read_symlink("/proc/self/exe", unknown);
  return {VC_UPDATER_ENDPOINT,      VC_UPDATER_PUBLIC_KEY, {},
          folders.data / "updates", std::move(executable), std::string(package_version())};
}

std::expected<ReleaseFeed, std::string> parse_release_feed(std::string_view text) {
  auto feed = read_json_text<ReleaseFeed>(text);
  if (!feed)
    return std::unexpected(fmt::format("the release feed is malformed: {}", feed.error().text()));
  // Checked here so that a feed that parses has a comparable version. In check(), a comparison
  // without an answer can then come only from the running version.
  if (!dotted_numbers(feed->version)) {
    return std::unexpected(
        fmt::format("the release feed's `version` must be dotted numbers, got {}",
                    to_json_text(feed->version)));
  }
  return std::move(*feed);
}

std::optional<bool> is_newer_version(std::string_view version, std::string_view running) {
  auto offered = dotted_numbers(version);
  auto own = dotted_numbers(running);
  if (!offered || !own) return std::nullopt;
  const size_t length = std::max(offered->size(), own->size());
  // Padding with zeros makes "0.5" equal to "0.5.0". The vectors then compare number by number, so
  // {0, 5, 10} is above {0, 5, 2}, where a text comparison would say the opposite.
  offered->resize(length);
  own->resize(length);
  return *offered > *own;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::expected<ReleaseFeed, std::string> Updater::fetch_feed() const {
  auto body = open_https(settings_.client, feed_url(settings_.endpoint));
  if (!body) return std::unexpected(body.error());
  std::string text;
  auto read =
      drain(**body, [&](std::span<const std::byte> chunk) -> std::expected<void, std::string> {
        // Tested before the append, so the text never grows past the limit, however much the
        // server sends. Exactly 1 MiB is still accepted.
        if (text.size() + chunk.size() > kMostFeedBytes) {
          return std::unexpected("the release feed is larger than 1 MiB");
        }
        text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return parse_release_feed(text);
}

std::expected<std::optional<ReleaseFeed>, std::string> Updater::check() {
  if (settings_.endpoint.empty()) return std::nullopt;
  auto feed = fetch_feed();
  if (!feed) return std::unexpected(feed.error());
  // The answer has three states, and both false and none mean no update here. Writing this as a
  // plain test of the optional would take false for a value.
  if (is_newer_version(feed->version, settings_.running_version) != true) return std::nullopt;
  return std::move(*feed);
}

std::expected<void, std::string> Updater::download() {
  if (settings_.endpoint.empty()) return std::unexpected(std::string(kNotConfigured));
  auto feed = fetch_feed();
  if (!feed) return std::unexpected(feed.error());
  if (auto refused = download_url_refusal(feed->url)) return std::unexpected(*refused);
  std::error_code failed;
  // A failure here is not looked at: the temporary file then cannot be made, and that error is the
  // one reported.
  fs::create_directories(settings_.download_folder, failed);
  auto file = temporary_file(settings_.download_folder, "package");
  if (!file) return std::unexpected(fmt::format("cannot download the update: {}", file.error()));
  auto& [fd, path] = *file;
  std::expected<void, std::string> fetched;
  if (auto body = open_https(settings_.client, feed->url); !body) {
    fetched = std::unexpected(body.error());
  } else {
    fetched =
        drain(**body, [&](std::span<const std::byte> chunk) { return write_all(fd.get(), chunk); });
  }
  // From here each step runs only if the one before succeeded, so `fetched` carries the first
  // error down to the single cleanup below.
  if (fetched) fetched = finish_file(fd.get(), 0600);
  fd.reset();
  // Verification opens the file again by its path, after the descriptor has been flushed and
  // closed.
  if (fetched) fetched = verified(settings_, *feed, path);
  if (!fetched) {
    fs::remove(path, failed);
    return std::unexpected(fetched.error());
  }
  // An earlier package goes only once the new one has verified, so a failed download leaves the
  // earlier one ready to install. The path and its feed are replaced together, because install()
  // checks the file against that feed's signature.
  if (!downloaded_.empty()) fs::remove(downloaded_, failed);
  downloaded_ = path;
  downloaded_feed_ = std::move(*feed);
  return {};
}

std::expected<fs::path, std::string> Updater::install() {
  if (settings_.endpoint.empty()) return std::unexpected(std::string(kNotConfigured));
  if (downloaded_.empty()) return std::unexpected("no verified update is downloaded");
  const fs::path folder = settings_.executable.parent_path();
  // The copy is made in the program's own folder because rename works only within one file system,
  // and the download folder may be on another.
  auto file = temporary_file(folder, "." + settings_.executable.filename().string() + ".update");
  // This errno is the one mkostemp left, so no call that could change it may come between.
  if (!file && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    return std::unexpected(
        fmt::format("cannot install the update: {} is not writable", folder.string()));
  }
  if (!file) return std::unexpected(fmt::format("cannot install the update: {}", file.error()));
  auto& [fd, path] = *file;
  auto written = copy_into(downloaded_, fd.get());
  if (written) written = finish_file(fd.get(), 0755);
  // Closed before the file becomes the program: Linux refuses to execute a file that is open for
  // writing.
  fd.reset();
  // The bytes that replace the program are the ones checked.
  if (written) written = verified(settings_, *downloaded_feed_, path);
  // The rename swaps the name in one step, so the path holds either the old program or the
  // complete new one. The running process keeps its old file.
  if (written && ::rename(path.c_str(), settings_.executable.c_str()) != 0) {
    written = std::unexpected(fmt::format("cannot install the update: {}", errno_text()));
  }
  std::error_code failed;
  if (!written) {
    fs::remove(path, failed);
    // Errors from verifying and renaming already say what failed; bare system texts from the copy
    // get the prefix, as in "cannot install the update: No space left on device".
    return std::unexpected(written.error().starts_with("update package") ||
                                   written.error().starts_with("cannot install")
                               ? written.error()
                               : fmt::format("cannot install the update: {}", written.error()));
  }
  fs::remove(downloaded_, failed);
  // The empty path is what marks that nothing is ready, so a second install is refused until
  // another download succeeds.
  downloaded_.clear();
  return settings_.executable;
}

namespace {

struct UpdaterState {
  explicit UpdaterState(UpdaterSettings settings) : updater(std::move(settings)) {}
  Updater updater;
  std::mutex mutex;  // the installed program, once one is
  // Written by the install task and read by the after-exit step, hence the lock. The updater
  // itself has none and relies on its commands running one at a time.
  std::optional<fs::path> installed;
};

// The page gets only what it shows; the url and the signature stay here.
Value release_value(const ReleaseFeed& feed) {
  Value shown = Value::object();
  shown.set("version", Value(feed.version));
  shown.set("notes", Value(feed.notes));
  return shown;
}

// Runs `step` on the updater's own thread and answers with its outcome. The
// tasks keep the state alive but not the pool: the last task may be the state's
// last owner, and a pool cannot join its own thread.
template <class Step>
CommandFunction on_pool(const std::shared_ptr<UpdaterState>& state,
                        const std::shared_ptr<WorkerPool>& pool, Step step) {
  return [state, pool, step](const Value&, Resolver resolver) {
    pool->spawn([state, step, resolver] {
      // One outcome leads to one answer: a value resolves the call and an error text rejects it.
      auto answer = step(*state);
      if (answer) {
        resolver.resolve(*answer);
      } else {
        resolver.reject(answer.error());
      }
    });
  };
}

std::expected<Value, std::string> install_and_restart(UpdaterState& state, const AppHandle& app) {
  auto installed = state.updater.install();
  if (!installed) return std::unexpected(installed.error());
  {
    // The path is stored before the exit is requested. The other way round, the after-exit step
    // could run first, find no path and not restart.
    std::lock_guard lock(state.mutex);
    state.installed = *installed;
  }
  app.request_exit();
  return Value(nullptr);
}

}  // namespace

Plugin updater_plugin(UpdaterSettings settings, const AppHandle& app,
                      std::shared_ptr<Desktop> desktop, std::vector<std::string> arguments) {
  auto state = std::make_shared<UpdaterState>(std::move(settings));
  auto pool = std::make_shared<WorkerPool>("updater", 1, 1);
  auto check = on_pool(state, pool, [](UpdaterState& s) -> std::expected<Value, std::string> {
    auto release = s.updater.check();
    if (!release) return std::unexpected(release.error());
    // Two layers: the outer one is failure, handled above, and the inner one is whether there is a
    // newer release. No release is a successful null.
    return *release ? release_value(**release) : Value(nullptr);
  });
  auto download = on_pool(state, pool, [](UpdaterState& s) -> std::expected<Value, std::string> {
    auto downloaded = s.updater.download();
    if (!downloaded) return std::unexpected(downloaded.error());
    return Value(nullptr);
  });
  auto install = on_pool(state, pool, [app](UpdaterState& s) { return install_and_restart(s, app); });
  // Download and install form one task, so no other command can run between them, and a failed
  // download ends it before the program is touched.
  auto both = on_pool(state, pool, [app](UpdaterState& s) -> std::expected<Value, std::string> {
    if (auto downloaded = s.updater.download(); !downloaded) {
      return std::unexpected(downloaded.error());
    }
    return install_and_restart(s, app);
  });
  return {"updater",
          {{"check", check},
           {"download", download},
           {"install", install},
           {"download_and_install", both}},
          [state, desktop, arguments = std::move(arguments)] {
            // Copied out under the lock, so the lock is not held while the new program is started.
            std::optional<fs::path> installed;
            {
              std::lock_guard lock(state->mutex);
              installed = state->installed;
            }
            // The host's loop also ends when nobody installed anything; then there is nothing to
            // restart.
            if (!installed) return;
            // The installed file, not /proc/self/exe, which still names the
            // program as it was before the install.
            const std::string failed = desktop->exec(installed->string(), arguments);
            // Coming back from exec at all is treated as a failed restart.
            fmt::print(stderr, "[updater] could not restart: {}\n", failed);
          }};
}

}  // namespace vc::host
