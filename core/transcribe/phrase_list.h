// Lists of terms typed as one text: "sponsored by, paid partnership".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// The pieces between separators, each trimmed of Unicode white space, empty
// pieces dropped.
std::vector<std::string> collect_trimmed_terms(std::string_view text, char separator);

// The comma-separated pieces of the text; none for an absent text.
std::vector<std::string> split_phrase_list(std::optional<std::string_view> text);

}  // namespace vc
