// The Welcome project of a first run: a small project file the program
// carries, written once into an empty library folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "shell/plugins/store.h"

namespace vc::road {

// The file's bytes: a project at schema version 1, migrated when opened.
std::span<const unsigned char> welcome_project_image();

// Once per preferences store: the written path when the library held no
// project file and there were no recents; nothing otherwise, and afterwards.
// An error text when the preferences, the library or the write fail.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> seed_welcome_project(
    host::Stores& stores);

// Writes the bytes through a temporary file beside the path, linked into
// place: an existing file is never replaced.
[[nodiscard]] std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                              std::span<const unsigned char> bytes);

}  // namespace vc::road
