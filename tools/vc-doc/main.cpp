// vc-doc [--value] KIND: reads one JSON text on standard input; prints the
// canonical compact text and exits 0, or prints the reading failure and exits 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/tool_usage.h"
#include "tools/vc-doc/kinds.h"

namespace {

// Lists the kinds whose function for the chosen road is set, so the help names just the kinds main
// accepts on that road.
void print_kinds(std::FILE* out, bool value_road) {
  for (const vc::DocKind& kind : vc::doc_kinds()) {
    if ((value_road ? kind.rewrite_value : kind.rewrite) == nullptr) continue;
    std::fprintf(out, " %.*s", static_cast<int>(kind.name.size()), kind.name.data());
  }
  std::fputs("\n", out);
}

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-doc KIND < document.json\n"
      "       vc-doc --value KIND < value.json\n"
      "Reads one JSON text of KIND on standard input and prints it re-written as\n"
      "canonical compact JSON (exit 0), or prints the exact reading failure (exit 1).\n"
      "KIND alone reads the text as stored documents and the undo log are read;\n"
      "--value reads it into the value tree (keys in byte order, the last of\n"
      "repeated keys winning) and decodes it as a request field is decoded.\n"
      "Kinds:",
      out);
  print_kinds(out, false);
  std::fputs("Value kinds:", out);
  print_kinds(out, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (vc::tools::asks_for_help(argc, argv)) {
    print_usage(stdout);
    return 0;
  }
  // The flag counts only with exactly two arguments and in first place; a lone --value has argc 2
  // and is looked up as a kind name.
  const bool value_road = argc == 3 && std::string_view(argv[1]) == "--value";
  if (argc != 2 && !value_road) {
    print_usage(stderr);
    return 2;
  }
  const char* name = argv[argc - 1];
  const vc::DocKind* kind = vc::find_doc_kind(name);
  // An unknown kind and a known kind without a function for this road both end as a null rewrite,
  // so one test below covers them.
  const vc::DocRewrite rewrite = kind == nullptr ? nullptr
                                 : value_road    ? kind->rewrite_value
                                                 : kind->rewrite;
  if (rewrite == nullptr) {
    std::fprintf(stderr, "[vc-doc] unknown %skind: %s\n", value_road ? "value " : "", name);
    print_usage(stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  const auto result = rewrite(input);
  if (!result) {
    // A reading failure is a result of the tool, so it goes to standard output like the canonical
    // text; the exit status, 1 or 0, tells them apart.
    std::cout << result.error().text() << '\n';
    return 1;
  }
  std::cout << *result << '\n';
  return 0;
}
