// A file-system path named by a request ("path", "output_path", "models_dir").
//
// Decoding takes any JSON string as it is, the empty one included, with the
// texts of a string field ("invalid type: integer `5`, expected a string");
// whether the path names a suitable file is the engine's to judge. Before any
// file call the engine takes the path through checked(), which refuses a NUL
// byte: the operating system would silently cut the path there.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/codec.h"

namespace vc {

struct RequestPath {
  std::string text;

  // The path, or "<argument> must not contain a NUL byte, got \"a\0b\"" naming
  // only the component that holds the byte.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> checked(
      std::string_view argument) const;
  bool operator==(const RequestPath&) const = default;
};

template <>
struct JsonCodec<RequestPath> {
  using Text = JsonCodec<std::string>;
  [[nodiscard]] static std::expected<RequestPath, JsonError> read(TextReader& reader) {
    return wrap(Text::read(reader));
  }
  template <ObjectOrder O>
  [[nodiscard]] static std::expected<RequestPath, JsonError> read(const BasicNode<O>& node) {
    return wrap(Text::read(node));
  }
  static void write(JsonWriter& writer, const RequestPath& path) { writer.string(path.text); }
  static Value to_value(const RequestPath& path) { return Value(path.text); }

 private:
  [[nodiscard]] static std::expected<RequestPath, JsonError> wrap(
      std::expected<std::string, JsonError> text) {
    if (!text) return std::unexpected(std::move(text.error()));
    return RequestPath{std::move(*text)};
  }
};

}  // namespace vc
