/*
 * Turns libcurl's push-style transfer into a body that the download loop can pull from, and vets
 * and shortens addresses with libcurl's URL parser. Opening a body configures one easy handle
 * inside its own multi handle and runs it to the first bytes, so an HTTP error surfaces before a
 * body is returned. After that each read drives the transfer itself: the write callback fills a
 * buffer, read empties it, and the transfer advances again only when the buffer is used up.
 */
#include "core/transcribe/model_fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace vc {
namespace {

// These two are long because curl_easy_setopt is variadic and reads a long for numeric options.
constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 30;
// The longest single wait for socket activity; the loop then simply tries again, so this is no
// time-out for the transfer.
constexpr int kPollMilliseconds = 1000;

// Called from both places where this code first touches libcurl, set_up and parse_url, and safe to
// repeat from several threads.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One transfer driven from the reader's side: each read runs the transfer
// until some body bytes have arrived or it has ended, so the download loop
// pulls blocks and nothing waits on a second thread.
class CurlBody final : public ModelBody {
 public:
  // Starts the transfer and runs it up to its first body bytes or its end.
  static std::expected<std::unique_ptr<ModelBody>, FetchFailure> open(const HttpsClient& client,
                                                                      std::string_view url,
                                                                      uint64_t offset) {
    // The constructor is private, which rules out make_unique. The object must stay at one
    // address, since libcurl keeps pointers to it and to its error buffer.
    auto body = std::unique_ptr<CurlBody>(new CurlBody());
    if (auto set_up = body->set_up(client, url, offset); !set_up) {
      return std::unexpected(FetchFailure{set_up.error(), false});
    }
    body->run_until_data();
    // If bytes arrived before the failure, the body is still returned, and read reports the
    // failure after handing them over. An empty body that ended well passes too and reads as 0.
    if (body->finished_ && body->pending_.empty() && !body->ended_well()) {
      long status = 0;
      curl_easy_getinfo(body->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
      return std::unexpected(FetchFailure{body->failure_text(), status == 416});
    }
    return body;
  }

  // The easy handle must leave the multi handle before either is cleaned up. Either can be null if
  // set_up threw.
  ~CurlBody() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
  }

  // Buffered bytes go out before the end or a failure is reported. `into` must not be empty, as
  // the 0 returned would look like the end of the body.
  std::expected<size_t, std::string> read(std::span<std::byte> into) override {
    run_until_data();
    if (taken_ < pending_.size()) {
      // With 100 bytes buffered and room for 64, one read returns 64 and the next returns 36
      // without touching the network.
      const size_t length = std::min(into.size(), pending_.size() - taken_);
      std::memcpy(into.data(), pending_.data() + taken_, length);
      taken_ += length;
      return length;
    }
    if (ended_well()) return 0;
    return std::unexpected(failure_text());
  }

 private:
  CurlBody() = default;

  std::expected<void, std::string> set_up(const HttpsClient& client, std::string_view url,
                                          uint64_t offset) {
    init_curl_once();
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (!easy_ || !multi_) throw std::bad_alloc();
    url_ = std::string(url);
    // An offset of 1000 gives "Range: bytes=1000-", which asks for everything from byte 1000 on.
    range_ = fmt::format("Range: bytes={}-", offset);
    headers_.reset(curl_slist_append(nullptr, range_.c_str()));
    if (!headers_) throw std::bad_alloc();
    CURL* easy = easy_.get();
    error_buffer_[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_.data());
    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    // libcurl does not copy the list, so `headers_` has to live as long as the transfer.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
    // This limits the first address and the next option limits redirect targets, so a redirect
    // cannot lead to plain http.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Without this the text of an error page would arrive as body bytes and end up in the model's
    // partial file.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals, which matters when downloads run on several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlBody::on_data);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!client.ca_file.empty()) {
      ca_file_ = client.ca_file.string();
      curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str());
    }
    if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
      return std::unexpected(std::string("could not start the HTTP transfer"));
    }
    return {};
  }

  // Can run several times within one curl_multi_perform, so it appends. Returning anything but the
  // full length would make libcurl abort the transfer.
  static size_t on_data(char* data, size_t size, size_t count, void* self) {
    auto& body = *static_cast<CurlBody*>(self);
    const size_t length = size * count;
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    body.pending_.insert(body.pending_.end(), bytes, bytes + length);
    return length;
  }

  // Returns at once while unread bytes remain. Otherwise it empties the buffer and runs the
  // transfer until new bytes arrive or it finishes.
  void run_until_data() {
    if (taken_ == pending_.size()) {
      pending_.clear();
      taken_ = 0;
    }
    while (pending_.empty() && !finished_) {
      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi_.get(), &running);
      if (performed != CURLM_OK) {
        // A failure of the multi handle brings no transfer result, so an error code is stored to
        // keep ended_well false; the text passed here is what failure_text returns.
        finish(CURLE_SEND_ERROR, curl_multi_strerror(performed));
        return;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) finish(message->data.result, "");
      }
      // Skips the wait when this pass already brought bytes or the end, which would otherwise
      // delay the reader by up to a second.
      if (!finished_ && pending_.empty()) {
        curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
      }
    }
  }

  void finish(CURLcode result, std::string_view text) {
    finished_ = true;
    result_ = result;
    if (!text.empty()) multi_failure_ = std::string(text);
  }

  // A body cut short by the server is a short body, which the download
  // resumes, not a failed read.
  bool ended_well() const {
    return finished_ && (result_ == CURLE_OK || result_ == CURLE_PARTIAL_FILE);
  }

  // Goes from the most specific source to the least: the multi handle's error, the HTTP status,
  // libcurl's detail, and the generic text when that buffer is empty.
  std::string failure_text() const {
    if (!multi_failure_.empty()) return multi_failure_;
    if (result_ == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
      return fmt::format("the server answered HTTP status {}", status);
    }
    // libcurl's own detail names at most the host, never the query.
    if (error_buffer_[0] != '\0') return error_buffer_.data();
    return curl_easy_strerror(result_);
  }

  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<curl_slist, SlistDeleter> headers_;
  std::string url_;
  std::string range_;
  std::string ca_file_;
  std::array<char, CURL_ERROR_SIZE> error_buffer_{};
  // Bytes from `taken_` on are still unread; `taken_` never exceeds the size.
  std::vector<std::byte> pending_;
  size_t taken_ = 0;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::string multi_failure_;
};

// Returns null for text that does not parse as a URL, which includes an address without a scheme.
std::unique_ptr<CURLU, UrlDeleter> parse_url(std::string_view url) {
  init_curl_once();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  const std::string text(url);
  // c_str() would end at the NUL, so only the part before it would be parsed and judged.
  if (text.find('\0') != std::string::npos) return nullptr;
  // The flag lets schemes libcurl does not support parse as well, so a refused address can still
  // be shown.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return nullptr;
  }
  return parsed;
}

}  // namespace

std::expected<std::unique_ptr<ModelBody>, FetchFailure> open_model_range(const HttpsClient& client,
                                                                         std::string_view url,
                                                                         uint64_t offset) {
  return CurlBody::open(client, url, offset);
}

// The callable owns its copy of the configuration and can outlive the caller's.
ModelFetch https_model_fetch(HttpsClient client) {
  return [client = std::move(client)](std::string_view url, uint64_t offset) {
    return open_model_range(client, url, offset);
  };
}

// nullopt means the address is accepted. One that does not parse and one with another scheme get
// the same refusal.
std::optional<std::string> download_url_refusal(std::string_view url) {
  if (auto parsed = parse_url(url)) {
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      // Compared before curl_free, because the view points into the string being freed.
      const bool https = std::string_view(scheme) == "https";
      curl_free(scheme);
      if (https) return std::nullopt;
    }
  }
  return fmt::format("url must be an https address, got \"{}\"", url_for_log(url));
}

std::string url_for_log(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return "<not a URL>";
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                               CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl_url_set(parsed.get(), part, nullptr, 0);
  }
  char* shown = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &shown, 0) != CURLUE_OK) return "<not a URL>";
  std::string text(shown);
  curl_free(shown);
  return text;
}

}  // namespace vc
