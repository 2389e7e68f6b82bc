// The updater plug-in ("updater"): a release feed at an endpoint chosen when
// the program is built, and a package, the program's executable, verified
// with a minisign public key chosen then too. A build without an endpoint
// (this repository's builds: a packaged install updates through apt) answers
// that there is no update and refuses the rest.
//   updater.check                 {version, notes} for a newer release, else null
//   updater.download              fetches the package into the data folder and
//                                 verifies it; null
//   updater.install               replaces the program with the verified
//                                 package, then restarts it; null
//   updater.download_and_install  both
// The feed, one JSON object per target: {"version", "url", "signature" (the
// package's .minisig text), "notes"}. Fetches are https only. The running
// program is never changed before the bytes that replace it have verified.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transcribe/model_fetch.h"
#include "shell/host/app.h"
#include "shell/plugins/desktop.h"
#include "shell/plugins/plugin.h"

namespace vc::host {

inline constexpr std::string_view kUpdateTarget = "linux-x86_64";
inline constexpr std::string_view kNotConfigured = "updates are not configured in this build";

struct UpdaterSettings {
  std::string endpoint;    // "{{target}}" stands for kUpdateTarget; empty: no updates
  std::string public_key;  // minisign
  HttpsClient client;
  std::filesystem::path download_folder;
  std::filesystem::path executable;  // the program that an install replaces
  std::string running_version;
};

// The build's endpoint and key, the program's own path and version, and the
// data folder for downloads.
UpdaterSettings build_updater_settings(const AppFolders& folders);

struct ReleaseFeed {
  std::string version;
  std::string url;
  std::string signature;
  std::string notes;
};

// The feed's text as a feed, or why not, naming the key.
[[nodiscard]] std::expected<ReleaseFeed, std::string> parse_release_feed(std::string_view text);

// Whether `version` is newer than `running`, their dotted numbers compared in
// turn, a missing number as 0; none when either is no dotted numbers.
std::optional<bool> is_newer_version(std::string_view version, std::string_view running);

// The steps behind the commands, one at a time.
class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // The newer release, none when there is no newer one or no endpoint.
  [[nodiscard]] std::expected<std::optional<ReleaseFeed>, std::string> check();
  // The newest release's package, verified, kept for install.
  [[nodiscard]] std::expected<void, std::string> download();
  // The verified package over the program; its path, to restart.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> install();

 private:
  [[nodiscard]] std::expected<ReleaseFeed, std::string> fetch_feed() const;

  UpdaterSettings settings_;
  std::optional<ReleaseFeed> downloaded_feed_;
  std::filesystem::path downloaded_;  // empty until a download verified
};

// The plug-in; an install restarts the installed program with `arguments`
// (the whole command line) once the host's loop has ended.
Plugin updater_plugin(UpdaterSettings settings, const AppHandle& app,
                      std::shared_ptr<Desktop> desktop, std::vector<std::string> arguments);

}  // namespace vc::host
