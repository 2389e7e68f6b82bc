// The network side of a model download: an HTTPS client on libcurl that asks
// for a byte range and streams the body, and the checks and log form of the
// download address.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/transcribe/model_download.h"

namespace vc {

// The client's configuration: https only, up to 5 redirects, 30 s to connect,
// no read time-out.
struct HttpsClient {
  // Certificates to trust instead of the system's; only tests set it.
  std::filesystem::path ca_file;
};

// GET `url` with "Range: bytes=<offset>-" (also for 0). An error status is a
// failure, flagged when it was 416; the body streams as it arrives.
[[nodiscard]] std::expected<std::unique_ptr<ModelBody>, FetchFailure> open_model_range(
    const HttpsClient& client, std::string_view url, uint64_t offset);

// `open_model_range` on the client, as `download_model` takes it.
ModelFetch https_model_fetch(HttpsClient client);

// Downloads go over https only: "url must be an https address, got
// "http://host/m.bin"" for any other address, shown as `url_for_log` does.
std::optional<std::string> download_url_refusal(std::string_view url);

// The address without its user part, query and fragment, which may carry a
// token; "<not a URL>" when it does not parse.
std::string url_for_log(std::string_view url);

}  // namespace vc
