// The document kinds vc-doc reads. Each kind reads one whole JSON text and
// gives it back as canonical compact text, or gives the reading failure.
//
// A kind has up to two roads: the text road reads the stored text as the
// project file and the undo log do; the value road reads the text into the
// value tree first (keys in byte order, the last of repeated keys winning) and
// decodes it as a request field is decoded. A module adds a kind with one line
// in kinds.cpp: doc_kind<Type>("name") for both roads, or a DocKind of its own.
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
  DocRewrite rewrite = nullptr;        // the text road, or none
  DocRewrite rewrite_value = nullptr;  // the value road, or none
};

// Reads the text as a T and writes the T back.
template <class T>
[[nodiscard]] std::expected<std::string, JsonError> rewrite_as(std::string_view text) {
  auto value = read_json_text<T>(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return to_json_text(*value);
}

// Reads the text into the value tree, decodes a T from it and writes the T.
template <class T, class Codec = JsonCodec<T>>
[[nodiscard]] std::expected<std::string, JsonError> rewrite_value_as(std::string_view text) {
  auto tree = parse_value(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto value = Codec::read(*tree);
  if (!value) return std::unexpected(std::move(value.error()));
  std::string out;
  JsonWriter writer(out);
  Codec::write(writer, *value);
  return out;
}

// Both roads, or only the text road when T has no value-tree reader.
template <class T>
constexpr DocKind doc_kind(std::string_view name) {
  if constexpr (requires(const Value& tree) { JsonCodec<T>::read(tree); }) {
    return {name, &rewrite_as<T>, &rewrite_value_as<T>};
  } else {
    return {name, &rewrite_as<T>, nullptr};
  }
}

std::span<const DocKind> doc_kinds();

// The kind of that name, or nullptr.
const DocKind* find_doc_kind(std::string_view name);

}  // namespace vc
