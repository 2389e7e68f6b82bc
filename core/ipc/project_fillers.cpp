/*
 * Chooses a project's filler words by reading its stored language and looking up the list for that
 * code.
 */
#include "core/ipc/project_fillers.h"

#include <optional>
#include <string_view>

#include "core/edit/fillers.h"
#include "core/ipc/error_mapping.h"
#include "core/project/meta.h"

namespace vc {

std::expected<FillerVocabulary, IpcError> project_filler_words(Project& project) {
  auto language = get_project_language(project);
  if (!language) return std::unexpected(to_ipc_error(language.error()));
  std::optional<std::string_view> code;
  // No stored language is not an error: code stays empty and the default list is chosen.
  if (*language) code = (*language)->code;
  return filler_words_for_language(code);
}

}  // namespace vc
