// JSON text: the buffered-content reader (keys as written) and the value-tree
// reader (keys sorted, the last of repeated keys kept) agree on whether a text
// is JSON; a value written and read back is equal and writes the same text.
#include "core/json/node.h"
#include "core/json/writer.h"
#include "fuzz/harness.h"

namespace {

template <class Node>
std::string text_of(const Node& node) {
  std::string out;
  vc::JsonWriter writer(out);
  vc::write_node(writer, node);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vc::fuzz::check;
  const std::string_view text = vc::fuzz::as_text(data, size);
  auto content = vc::parse_content(text);
  auto value = vc::parse_value(text);
  check(content.has_value() == value.has_value(), "content and value readers agree");
  if (!content) {
    check(content.error().text() == value.error().text(), "both readers fail alike");
    return 0;
  }
  for (const std::string& written : {text_of(*content), text_of(*value)}) {
    auto again = vc::parse_content(written);
    check(again.has_value(), "written content reads back");
    check(text_of(*again) == written, "written text rewrites to itself");
  }
  auto value_again = vc::parse_value(text_of(*value));
  check(value_again.has_value() && *value_again == *value, "a written value reads back equal");
  return 0;
}
