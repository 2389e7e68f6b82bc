// The front-end's files, embedded at build time as a table of Brotli-packed
// entries and served to the web view from the custom scheme. Only the table's
// paths exist: a request is looked up exactly, after percent-decoding, and a
// decoded slash, backslash, NUL or ".." segment can never reach a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vc::host {

inline constexpr std::string_view kAssetScheme = "vc";

struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::string_view content_type;
  std::span<const uint8_t> brotli;
};

struct AssetResponse {
  int status = 404;
  std::string content_type;  // empty for 404
  std::vector<uint8_t> bytes;
  bool operator==(const AssetResponse&) const = default;
};

// The response for the URI path of a request ("/assets/app.js").
AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri_path);

// The content type the embedding tool gives a file, by its extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace vc::host
