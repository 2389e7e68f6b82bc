// The document kinds vc-doc reads. Each kind reads one whole JSON text and
// gives it back as canonical compact text, or gives the reading failure.
// A module adds a kind with one line in kinds.cpp: {"name", &rewrite_as<Type>}.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/json/codec.h"

namespace vc {

using DocRewrite = std::expected<std::string, JsonError> (*)(std::string_view text);

struct DocKind {
  std::string_view name;
  DocRewrite rewrite;
};

// Reads the text as a T and writes the T back.
template <class T>
std::expected<std::string, JsonError> rewrite_as(std::string_view text) {
  auto value = read_json_text<T>(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return to_json_text(*value);
}

std::span<const DocKind> doc_kinds();

// The kind of that name, or nullptr.
const DocKind* find_doc_kind(std::string_view name);

}  // namespace vc
