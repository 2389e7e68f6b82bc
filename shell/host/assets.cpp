/*
 * Answers requests for files embedded in the program: the request path is percent-decoded and
 * checked, matched against a table, and the entry's Brotli bytes are unpacked for the reply. A
 * refused path and an unknown one both give the default response, while an entry that fails to
 * unpack gives 500. A separate lookup picks a content type from a file name's ending.
 */
#include "shell/host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace vc::host {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The decoded path, or nothing when it is malformed or could step outside
// the table's names.
std::optional<std::string> decoded_path(std::string_view uri_path) {
  const size_t query = uri_path.find_first_of("?#");
  uri_path = uri_path.substr(0, query);
  std::string path;
  for (size_t i = 0; i < uri_path.size(); ++i) {
    char c = uri_path[i];
    if (c == '%') {
      // Both digits must lie inside the path: in "/%41" the sign is at 1 and the size is 4, so it
      // decodes to "A", while "/%4" is refused.
      if (i + 2 >= uri_path.size()) return std::nullopt;
      const auto high = hex_digit(uri_path[i + 1]);
      const auto low = hex_digit(uri_path[i + 2]);
      if (!high || !low) return std::nullopt;
      c = static_cast<char>(*high * 16 + *low);
      // An encoded separator would add a segment the sender did not write as one, so it is refused
      // rather than decoded. Decoding happens once: "%252e" becomes the literal text "%2e".
      if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
      i += 2;
    } else if (c == '\\') {
      return std::nullopt;
    }
    path.push_back(c);
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  // Segments are checked after decoding, so "/a/%2e%2e" is seen as "a" and ".." and refused. Empty
  // segments pass.
  for (size_t start = 1; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = std::string_view(path).substr(start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

std::optional<std::vector<uint8_t>> unpack(std::span<const uint8_t> packed) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  std::vector<uint8_t> out;
  std::array<uint8_t, 65536> block;
  size_t available_in = packed.size();
  const uint8_t* next_in = packed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Goes round while the block fills before the stream ends: 100000 unpacked bytes come as 65536
  // and then 34464. Truncated input asks for more input instead, which ends the loop and returns
  // nothing.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = block.size();
    uint8_t* next_out = block.data();
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // The decoder moves next_out past what it wrote, so a partly filled block adds only its real
    // bytes.
    out.insert(out.end(), block.data(), next_out);
  }
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri_path) {
  const std::optional<std::string> path = decoded_path(uri_path);
  if (!path) return {};
  // The match is exact and case-sensitive, and "/" gets no index page unless the table has an
  // entry of that name.
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const EmbeddedAsset& asset) { return asset.path == *path; });
  if (found == table.end()) return {};
  auto bytes = unpack(found->brotli);
  // The table is made by the build; a broken entry is a fault of the build.
  if (!bytes) return {500, "text/plain", {}};
  return {200, std::string(found->content_type), std::move(*bytes)};
}

std::string_view content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  // No listed ending is a suffix of another, so the order does not matter: "a.mjs" does not match
  // ".js". Case counts, so "a.PNG" gets the fallback type.
  for (const auto& [extension, type] : kTypes) {
    if (file_name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace vc::host
