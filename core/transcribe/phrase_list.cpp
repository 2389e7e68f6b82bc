/*
 * Cuts a text at every separator and keeps the trimmed pieces that are not empty; the comma form
 * is built on the general one.
 */
#include "core/transcribe/phrase_list.h"

#include "core/edit/text_keys.h"

namespace vc {

std::vector<std::string> collect_trimmed_terms(std::string_view text, char separator) {
  std::vector<std::string> terms;
  while (true) {
    const size_t end = text.find(separator);
    const std::string_view term = trim_white_space(text.substr(0, end));
    if (!term.empty()) terms.emplace_back(term);
    // Returning here is needed: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would never end.
    if (end == std::string_view::npos) return terms;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string> split_phrase_list(std::optional<std::string_view> text) {
  if (!text) return {};
  return collect_trimmed_terms(*text, ',');
}

}  // namespace vc
