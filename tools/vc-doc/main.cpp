// vc-doc KIND: reads one JSON text on standard input; prints the canonical
// compact text and exits 0, or prints the reading failure and exits 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/vc-doc/kinds.h"

namespace {

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: vc-doc KIND < document.json\n"
      "Reads one JSON text of KIND on standard input and prints it re-written as\n"
      "canonical compact JSON (exit 0), or prints the exact reading failure (exit 1).\n"
      "Kinds:",
      out);
  for (const vc::DocKind& kind : vc::doc_kinds())
    std::fprintf(out, " %.*s", static_cast<int>(kind.name.size()), kind.name.data());
  std::fputs("\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (argc != 2) {
    print_usage(stderr);
    return 2;
  }
  const vc::DocKind* kind = vc::find_doc_kind(argv[1]);
  if (kind == nullptr) {
    std::fprintf(stderr, "[vc-doc] unknown kind: %s\n", argv[1]);
    print_usage(stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  const auto result = kind->rewrite(input);
  if (!result) {
    std::cout << result.error().text() << '\n';
    return 1;
  }
  std::cout << *result << '\n';
  return 0;
}
