// Helpers for tests of JSON reading: a read's failure text, or "ok".
#pragma once

#include <string>
#include <string_view>

#include "core/json/codec.h"

namespace vc::json_testing {

// Holds views only, so the characters must outlive the Case, as string literals do.
struct Case {
  std::string_view text;
  std::string_view expected;
};

template <class T>
std::string text_failure(std::string_view text) {
  auto value = read_json_text<T>(text);
  return value ? "ok" : value.error().text();
}

// Reads through a Content tree; the prefix tells text that does not parse from a refusal by
// read_content.
template <class T>
std::string content_failure(std::string_view text) {
  auto content = parse_content(text);
  if (!content) return "bad test input: " + content.error().text();
  auto value = read_content<T>(*content);
  return value ? "ok" : value.error().text();
}

// Reads through a Value, which has kept just the last of repeated keys.
template <class T>
std::string value_failure(std::string_view text) {
  auto tree = parse_value(text);
  if (!tree) return "bad test input: " + tree.error().text();
  auto value = read_value<T>(*tree);
  return value ? "ok" : value.error().text();
}

}  // namespace vc::json_testing
