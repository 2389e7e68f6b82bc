// The per-installation identifier every report carries as its user: a
// hyphenated UUID kept in the file "install-id" of the program's config
// folder. It never leaves this machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vc::observe {

inline constexpr std::string_view kInstallIdFile = "install-id";

// A fresh version-4 UUID in lower case, 8-4-4-4-12 hexadecimal digits.
std::string random_uuid_v4();

// A file's text is an install id when, trimmed of white space, it is 36
// characters, each a hexadecimal digit of either case or "-".
bool is_install_id(std::string_view trimmed);

// The id in folder/"install-id", or else a new one, written there (with the
// folder) as exactly 36 characters; a failed write is ignored, the new id
// still serves the run.
std::string load_install_id(const std::filesystem::path& folder);

}  // namespace vc::observe
