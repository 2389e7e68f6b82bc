// The updater against real signatures made by minisign and a real feed served
// over https by `openssl s_server` on loopback, with a certificate made here.
#include "shell/plugins/updater/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/base/https_file_server_testing.h"
#include "core/base/temp_dir_testing.h"
#include "shell/host/fake/fake_host.h"
#include "shell/plugins/fake/fake_desktop.h"
#include "shell/plugins/updater/minisign.h"

namespace vc::host {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The assertion leaves only this function; the calling test goes on after a failed command. The
// command's output is dropped, so the failure message shows the command itself.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A key pair without a password, and a package signed both ways: prehashed
// ("ED", minisign's default) and legacy ("Ed", -l).
struct Signed {
  // Declared first because members are initialized in order and the package is written into this
  // folder.
  testing::TempDir dir;
  fs::path package = dir.write("package", "#!/bin/sh\necho new\n");
  std::string key;
  std::string prehashed;
  std::string legacy;

  Signed() {
    const std::string d = dir.path().string();
    run("minisign -G -W -f -p " + d + "/key.pub -s " + d + "/key.sec");
    // The -x option gives each signature its own file; by default both would go to the same name
    // beside the package.
    run("minisign -S -s " + d + "/key.sec -m " + d + "/package -x " + d + "/prehashed.minisig");
    run("minisign -S -l -s " + d + "/key.sec -m " + d + "/package -x " + d + "/legacy.minisig");
    key = file_text(dir / "key.pub");
    prehashed = file_text(dir / "prehashed.minisig");
    legacy = file_text(dir / "legacy.minisig");
  }
};

// Made on first use and shared by the tests, so the keys are generated once. It is never deleted,
// which keeps its folder and texts valid for every later test.
Signed& signed_package() {
  static Signed* made = new Signed;
  return *made;
}

// Folds a key error, a verification error and success into one string, so a single table can cover
// all three.
std::string verify_outcome(const std::string& key_text, const std::string& signature,
                           const fs::path& file) {
  auto key = parse_minisign_key(key_text);
  if (!key) return key.error();
  auto verified = verify_minisign(*key, signature, file);
  return verified ? "verifies" : verified.error();
}

// Changes the first match only. If `from` is absent the text comes back as it was, and the
// tampering case that uses it then fails because the signature still verifies.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Minisign, VerifiesBothFormsAndRefusesEachTampering) {
  Signed& s = signed_package();
  const testing::TempDir other;
  run("minisign -G -W -f -p " + (other / "key.pub").string() + " -s " +
      (other / "key.sec").string());
  // Same length as the real package with one letter changed, so only the content can give it away.
  const fs::path flipped = other.write("package", "#!/bin/sh\necho nex\n");

  struct Case {
    std::string_view name;
    std::string key;
    std::string signature;
    fs::path file;
    std::string_view outcome;  // how it starts
  };
  // The edit of the trusted comment searches from the newline on, since "untrusted comment: "
  // contains the same words. It leaves the prefix whole, so the text still has the right shape and
  // fails only at the last signature. "hello" fails for having one line instead of four, and "not
  // base64!" for its 11 characters, which is no multiple of 4.
  const Case cases[] = {
      {"prehashed", s.key, s.prehashed, s.package, "verifies"},
      {"legacy", s.key, s.legacy, s.package, "verifies"},
      {"a flipped byte", s.key, s.prehashed, flipped, "the signature does not match the file"},
      {"a flipped byte, legacy", s.key, s.legacy, flipped, "the signature does not match the file"},
      {"another key", file_text(other / "key.pub"), s.prehashed, s.package,
       "the signature is by another key (key id "},
      {"an edited trusted comment", s.key,
       edited(s.prehashed, "\ntrusted comment: ", "\ntrusted comment: x"), s.package,
       "the trusted comment does not match its signature"},
      {"not a signature", s.key, "hello", s.package, "the signature is not a minisign signature"},
      {"not a key", "untrusted comment: k\nnot base64!\n", s.prehashed, s.package,
       "the public key is not base64"},
  };
  const std::string before = file_text(s.package);
  for (const Case& c : cases) {
    // Only the start is compared, because the message about another key goes on with key ids that
    // differ from run to run.
    EXPECT_TRUE(verify_outcome(c.key, c.signature, c.file).starts_with(c.outcome))
        << c.name << ": " << verify_outcome(c.key, c.signature, c.file);
  }
  EXPECT_EQ(file_text(s.package), before) << "verifying changes nothing";
}

TEST(ReleaseFeed, VersionsCompareByTheirNumbers) {
  struct Case {
    std::string_view version;
    std::string_view running;
    std::optional<bool> newer;
  };
  // The rows cover a numeric rather than textual order (10 above 2), missing numbers as zero ("1"
  // is {1, 0, 0} against {0, 9, 9}), and texts that are no dotted numbers and so have no answer.
  const Case cases[] = {
      {"0.5.10", "0.5.2", true},        {"0.5.2", "0.5.2", false},
      {"0.5.2.1", "0.5.2", true},       {"1", "0.9.9", true},
      {"0.5", "0.5.0", false},          {"0.4.9", "0.5.2", false},
      {"0.5.x", "0.5.2", std::nullopt}, {"", "0.5.2", std::nullopt},
      {"0..1", "0.5.2", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_newer_version(c.version, c.running), c.newer) << c.version << " " << c.running;
  }
}

TEST(ReleaseFeed, RefusesAnyOtherShapeNamingTheKey) {
  struct Case {
    std::string_view text;
    std::string_view error;  // contained; empty: read
  };
  // The "six" row is well-formed JSON of the right type, so it gets past the reader and is stopped
  // by the version check. The other refusals come from the reader.
  const Case cases[] = {
      {R"({"version":"0.6.0","url":"https://h/p","signature":"s","notes":"n"})", ""},
      {R"({"version":"0.6.0","url":"https://h/p","notes":"n"})", "missing field `signature`"},
      {R"({"version":6,"url":"https://h/p","signature":"s","notes":"n"})", "invalid type"},
      {R"({"version":"six","url":"https://h/p","signature":"s","notes":"n"})",
       "the release feed's `version` must be dotted numbers, got \"six\""},
      {"[]", "the release feed is malformed"},
  };
  for (const Case& c : cases) {
    auto feed = parse_release_feed(c.text);
    if (c.error.empty()) {
      // The streamed error is evaluated only if the expectation fails; a feed that was read has no
      // error to ask for.
      EXPECT_TRUE(feed) << c.text << ": " << feed.error();
    } else {
      // Has to stop the test here, because the next line asks for an error that exists only when
      // the parse failed.
      ASSERT_FALSE(feed) << c.text;
      EXPECT_NE(feed.error().find(c.error), std::string::npos) << feed.error();
    }
  }
}

// The mark is left in on purpose. The file is served under the target's name, so a fetch succeeds
// only if the updater has replaced the mark.
constexpr std::string_view kFeedPath = "releases/latest/download/{{target}}.json";

// A feed of `version` for the signed package, served with it.
struct Release {
  testing::TempDir served;
  testing::TempDir home;
  // Must come after `served`, whose path it is given; it is also destroyed before that folder.
  testing::HttpsFileServer server{served.path()};
  // The program is alone in its folder, so tests can count the entries there to find leftovers.
  fs::path program = home.write("bin/vellumcast", "#!/bin/sh\necho old\n");

  explicit Release(std::string_view version,
                   std::string_view signature = signed_package().prehashed) {
    fs::copy_file(signed_package().package, served / "package");
    Value feed = Value::object();
    feed.set("version", Value(version));
    feed.set("url", Value(server.url("package")));
    feed.set("signature", Value(signature));
    feed.set("notes", Value("Faster export."));
    (void)served.write("releases/latest/download/linux-x86_64.json", to_json_text(feed));
  }
  // The client is given the certificate file of the test server. The download folder does not
  // exist yet, so the first download also has to create it.
  UpdaterSettings settings() const {
    return {server.url(kFeedPath),
            signed_package().key,
            {server.ca_file()},
            home / "data/updates",
            program,
            "0.5.2"};
  }
};

TEST(Updater, ChecksTheFeedOverHttps) {
  const Release newer("0.6.0");
  Updater updater(newer.settings());
  auto found = updater.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.6.0");
  EXPECT_EQ((*found)->notes, "Faster export.");

  // A feed with the running version is a successful check without a release, not an error.
  const Release same("0.5.2");
  auto none = Updater(same.settings()).check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  UpdaterSettings plain = same.settings();
  // Refused for its scheme before any connection, so nothing needs to listen there. The expected
  // text also shows that the mark was replaced before the address was judged.
  plain.endpoint = "http://127.0.0.1:1/releases/latest/download/{{target}}.json";
  EXPECT_EQ(Updater(plain).check().error(),
            "url must be an https address, got \"http://127.0.0.1:1/releases/latest/download/"
            "linux-x86_64.json\"");
}

TEST(Updater, WithoutAnEndpointThereIsNoUpdateAndNothingElse) {
  Updater updater(UpdaterSettings{});
  auto found = updater.check();
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(updater.download().error(), kNotConfigured);
  // The missing endpoint is tested before the missing download, so this is not the "no verified
  // update" answer.
  EXPECT_EQ(updater.install().error(), kNotConfigured);
}

TEST(Updater, InstallsOnlyAVerifiedPackageOverTheProgram) {
  const Release release("0.6.0");
  Updater updater(release.settings());
  // Nothing has been downloaded yet, and the feed being available makes no difference.
  EXPECT_EQ(updater.install().error(), "no verified update is downloaded");
  ASSERT_TRUE(updater.download());
  auto installed = updater.install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, release.program);
  EXPECT_EQ(file_text(release.program), file_text(signed_package().package));
  struct stat status {};
  ASSERT_EQ(::stat(release.program.c_str(), &status), 0);
  // The temporary file starts out private to its owner; the mode set on it before the rename is
  // what makes the installed program executable.
  EXPECT_EQ(status.st_mode & 0777, 0755u);
  // The one entry is the program: the temporary copy took its name and did not stay beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(release.program.parent_path()), {}), 1)
      << "nothing left beside the program";
  // The downloaded package is removed once it is installed.
  EXPECT_EQ(std::distance(fs::directory_iterator(release.home / "data/updates"), {}), 0);
}

TEST(Updater, ABadSignatureDeletesTheDownloadAndLeavesTheProgram) {
  // Only the trusted comment is altered, so the package itself matches its signature and the
  // refusal comes from the very last check. Even then the file must be deleted.
  const Release release(
      "0.6.0", edited(signed_package().prehashed, "\ntrusted comment: ", "\ntrusted comment: x"));
  Updater updater(release.settings());
  const std::string before = file_text(release.program);
  EXPECT_EQ(updater.download().error(),
            "update package signature does not verify: the trusted comment does not match its "
            "signature");
  EXPECT_EQ(std::distance(fs::directory_iterator(release.home / "data/updates"), {}), 0);
  // A failed download leaves no path behind, so install has nothing to work with.
  EXPECT_EQ(updater.install().error(), "no verified update is downloaded");
  EXPECT_EQ(file_text(release.program), before);
}

TEST(Updater, AnUnwritableFolderIsRefusedAndLeavesNoFile) {
  const Release release("0.6.0");
  UpdaterSettings settings = release.settings();
  // Root writes into any folder of its own, but not into /sys.
  const bool root = ::geteuid() == 0;
  if (root) settings.executable = "/sys/vellumcast";
  Updater updater(settings);
  ASSERT_TRUE(updater.download());
  const fs::path folder = settings.executable.parent_path();
  // Read and execute stay, so the folder can still be listed and entered; only creating a file in
  // it fails.
  if (!root) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // The download succeeded, so this refusal comes from making the temporary file beside the
  // program, before any bytes are copied.
  EXPECT_EQ(updater.install().error(),
            "cannot install the update: " + folder.string() + " is not writable");
  // Write permission is given back so the folder's contents can be deleted afterwards.
  if (!root) fs::permissions(folder, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists("/sys/vellumcast"));
  EXPECT_EQ(std::distance(fs::directory_iterator(release.program.parent_path()), {}), 1);
}

// The page's commands over the fake host: the restart, once the loop has
// ended, runs the installed program with the program's own arguments.
struct Plugged {
  // The plug-in is built from `app` and `desktop`, which therefore have to stay declared above it:
  // members are initialized in that order, whatever the order written here.
  explicit Plugged(UpdaterSettings settings)
      : plugin(updater_plugin(std::move(settings), app, desktop, kArguments)) {
    PluginBuilder builder("/nowhere");
    builder.add(plugin);
    builder.register_commands(commands);
  }
  // The command answers from the updater's thread, so the outcome has to be awaited. The updater's
  // commands ignore the "{}" argument.
  InvokeOutcome invoke(std::string name) {
    auto outcome = host->invoke(commands, std::move(name), "{}");
    return host->await(outcome);
  }
  inline static const std::vector<std::string> kArguments = {"vellumcast", "--automation"};
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  AppHandle app{host};
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  Plugin plugin;
  CommandTable commands;
};

TEST(UpdaterPlugin, ChecksDownloadsInstallsAndRestartsTheInstalledProgram) {
  const Release release("0.6.0");
  Plugged plugged(release.settings());
  // Only the notes and the version reach the page; the feed's url and signature are left out.
  EXPECT_EQ(plugged.invoke("updater.check"),
            InvokeOutcome(R"({"notes":"Faster export.","version":"0.6.0"})"));
  EXPECT_EQ(plugged.invoke("updater.download_and_install"), InvokeOutcome("null"));
  EXPECT_EQ(file_text(release.program), file_text(signed_package().package));
  EXPECT_TRUE(plugged.host->exit_requested());
  EXPECT_TRUE(plugged.desktop->execs().empty()) << "not before the loop has ended";
  // Stands in for the host, which runs this step after its loop. Until then the install has only
  // recorded the path and asked for the exit.
  plugged.plugin.after_exit();
  // The restart uses the installed file's path, and the arguments are passed on whole, with the
  // program's name first.
  EXPECT_EQ(plugged.desktop->execs(),
            (std::vector<ExecCall>{{release.program.string(), Plugged::kArguments}}));
}

TEST(UpdaterPlugin, WithoutAnEndpointChecksFindNothingAndTheRestIsRefused) {
  Plugged plugged(UpdaterSettings{});
  EXPECT_EQ(plugged.invoke("updater.check"), InvokeOutcome("null"));
  for (const char* command :
       {"updater.download", "updater.install", "updater.download_and_install"}) {
    EXPECT_EQ(plugged.invoke(command), InvokeOutcome(std::unexpected(std::string(kNotConfigured))))
        << command;
  }
  // No install succeeded, so the step finds no recorded path and must not start anything.
  plugged.plugin.after_exit();
  EXPECT_TRUE(plugged.desktop->execs().empty());
}

}  // namespace
}  // namespace vc::host
