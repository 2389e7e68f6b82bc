// The filler vocabulary of an open project, chosen by its stored language.
#pragma once

#include <expected>

#include "core/edit/word_view.h"
#include "core/ipc/ipc_error.h"
#include "core/project/project.h"

namespace vc {

// The list of the stored language's code (filler_words_for_language), the
// default list when none is stored; a store failure mapped as the store's.
[[nodiscard]] std::expected<FillerVocabulary, IpcError> project_filler_words(Project& project);

}  // namespace vc
