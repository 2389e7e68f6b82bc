/*
 * Builds a Landlock ruleset and puts the caller under it. enter_write_sandbox asks the kernel for
 * its Landlock version, declares the write rights that version can police, adds one rule for the
 * folder and one for /dev/null, and restricts itself last. Each step that fails turns errno into a
 * message and returns at once, so no failure on the way leaves the caller half restricted.
 */
#include "fuzz/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/base/unique_fd.h"

namespace vc::fuzz {

namespace {

// Truncating came with the kernel's third Landlock version, after the headers
// Debian 12 ships; the value is the kernel's stable ABI.
constexpr uint64_t kTruncate = 1ULL << 14;

constexpr uint64_t kFileWrites = LANDLOCK_ACCESS_FS_WRITE_FILE;
constexpr uint64_t kFolderWrites = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                   LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// The write rights the running kernel knows; each is refused unless a rule allows it.
uint64_t handled_writes(long abi) {
  // The kernel rejects a ruleset that names a right it does not know, so newer rights join by
  // version: version 1 gets kFolderWrites alone, version 2 adds REFER, version 3 adds kTruncate as
  // well.
  uint64_t rights = kFolderWrites;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= kTruncate;
  return rights;
}

// The reason comes from errno, so this must be called straight after the step that failed.
std::string failure(std::string_view step, const std::filesystem::path& path = {}) {
  std::string text(step);
  if (!path.empty()) text += " " + path.string();
  return text + ": " + std::strerror(errno);
}

std::expected<void, std::string> allow_beneath(int ruleset, const std::filesystem::path& path,
                                               uint64_t rights) {
  // O_PATH is enough to name a place in a rule and needs no read or write access to it.
  const UniqueFd opened(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!opened) return std::unexpected(failure("cannot open", path));
  landlock_path_beneath_attr rule{.allowed_access = rights, .parent_fd = opened.get()};
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
    return std::unexpected(failure("Landlock refused the rule for", path));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> enter_write_sandbox(const std::filesystem::path& folder) {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return std::unexpected(failure("Landlock is not available"));
  const uint64_t handled = handled_writes(abi);
  const landlock_ruleset_attr attributes{.handled_access_fs = handled};
  const UniqueFd ruleset(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
  if (!ruleset) return std::unexpected(failure("Landlock made no ruleset"));

  if (auto allowed = allow_beneath(ruleset.get(), folder, handled); !allowed) return allowed;
  // A rule on something other than a folder may carry file rights only, and no right the ruleset
  // does not handle, or the kernel refuses it. On version 2 the mask leaves WRITE_FILE alone; on
  // version 3 it keeps kTruncate too.
  const uint64_t null_writes = kFileWrites | (handled & kTruncate);
  if (auto allowed = allow_beneath(ruleset.get(), "/dev/null", null_writes); !allowed) {
    return allowed;
  }
  // Without this, an unprivileged process gets EPERM from the restricting call below.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return std::unexpected(failure("cannot drop new privileges"));
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    return std::unexpected(failure("Landlock did not take hold"));
  }
  return {};
}

}  // namespace vc::fuzz
