// Keeps a fuzz run's writes inside one folder. The kernel's Landlock rules let
// this process create, write, truncate, rename, link or remove files only
// beneath the folder (and write /dev/null); any other such call fails with
// EACCES, whatever path the code under test builds from its input: a request's
// path, a path stored in a project, or one an engine step derives. Reads stay
// open. Once entered it holds for the rest of the process and its children.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vc::fuzz {

// Fails, entering nothing, when the kernel has no Landlock ("Landlock is not
// available: Function not implemented") or the folder cannot be opened.
[[nodiscard]] std::expected<void, std::string> enter_write_sandbox(
    const std::filesystem::path& folder);

}  // namespace vc::fuzz
