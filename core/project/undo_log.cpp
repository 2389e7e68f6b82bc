#include "core/project/undo_log.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "core/edit/text_keys.h"
#include "core/json/error.h"
#include "core/project/sqlite.h"

namespace vc {

namespace {

constexpr std::string_view kUndoCursorKey = "undo_cursor";

// Unsigned decimal digits with an optional "+", nothing around them.
std::optional<uint64_t> parse_cursor_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::expected<uint64_t, ProjectError> read_undo_cursor(Project& project) {
  auto text = query_optional_text(project.connection(), "SELECT value FROM meta WHERE key = ?1",
                                  kUndoCursorKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return 0;
  const std::optional<uint64_t> cursor = parse_cursor_text(**text);
  if (!cursor) {
    return std::unexpected(project_corrupt(fmt::format(
        "invalid {}: {}", kUndoCursorKey, debug_quoted(replace_ill_formed_utf8(**text)))));
  }
  return *cursor;
}

}  // namespace vc
