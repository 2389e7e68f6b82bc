#include "core/transcribe/model_fetch.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/temp_dir_testing.h"
#include "core/transcribe/model_download_testing.h"

namespace vc {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1, written as PEM for the client to trust.
struct TestCertificate {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), X509_free};

  TestCertificate() {
    X509* c = cert.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(c, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, c, c, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      X509_add_ext(c, extension, -1);
      X509_EXTENSION_free(extension);
    }
    X509_sign(c, key.get(), EVP_sha256());
  }

  void write_pem(const fs::path& path) const {
    FILE* out = std::fopen(path.c_str(), "w");
    PEM_write_X509(out, cert.get());
    std::fclose(out);
  }
};

// A loopback HTTPS server, one connection at a time, that serves the tiny
// model honouring "Range: bytes=N-":
//   /model           206 from N, or 416 when N is at or past the end
//   /whole           200 with the whole file, whatever the range
//   /short           promises the rest from N but sends 500 bytes and closes
//   /to-http         302 to http://127.0.0.1:<port>/model
class LoopbackServer {
 public:
  LoopbackServer() : context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    SSL_CTX_use_certificate(context_.get(), certificate_.cert.get());
    SSL_CTX_use_PrivateKey(context_.get(), certificate_.key.get());
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url(std::string_view path) const {
    return fmt::format("https://127.0.0.1:{}{}", port_, path);
  }
  void trust_in(const fs::path& pem) const { certificate_.write_pem(pem); }
  // "<path> <range>" per request served, in order.
  std::vector<std::string> requests() {
    const std::lock_guard guard(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      SSL* ssl = SSL_new(context_.get());
      SSL_set_fd(ssl, connection);
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(connection);
    }
  }

  void answer(SSL* ssl) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    std::string range;
    uint64_t from = 0;
    if (const size_t at = request.find("\r\nRange: "); at != std::string::npos) {
      range = request.substr(at + 9, request.find("\r\n", at + 9) - at - 9);
      const std::string_view digits = std::string_view(range).substr(6);
      std::from_chars(digits.data(), digits.data() + digits.size(), from);
    }
    {
      const std::lock_guard guard(mutex_);
      requests_.push_back(path + " " + range);
    }
    const std::string model = tiny_model_bytes();
    std::string reply;
    if (path == "/to-http") {
      reply = fmt::format(
          "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{}/model\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n",
          port_);
    } else if (path == "/whole") {
      reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                          model.size(), model);
    } else if (from >= model.size()) {
      reply =
          "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      const std::string rest = model.substr(from);
      reply = fmt::format(
          "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\nContent-Length: {}\r\n"
          "Connection: close\r\n\r\n{}",
          from, model.size() - 1, model.size(), rest.size(),
          path == "/short" ? rest.substr(0, 500) : rest);
    }
    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
  }

  TestCertificate certificate_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ModelFetch, DownloadsOverHttpsWithRanges) {
  const std::string model = tiny_model_bytes();
  const std::string exhausted = "download of lid-ecapa failed after 3 attempt(s): ";
  struct Case {
    std::string name;
    std::string path;
    std::optional<std::string> part_before;
    std::vector<std::string> requests;
    std::string error;  // empty: success; else the start of the text
  };
  const std::vector<Case> cases = {
      {"a fresh download asks from 0", "/model", std::nullopt, {"/model bytes=0-"}, ""},
      {"a partial file of 1000 bytes resumes from 1000",
       "/model",
       model.substr(0, 1000),
       {"/model bytes=1000-"},
       ""},
      {"a 416 drops the partial file; the next round starts from 0",
       "/model",
       model,
       {"/model bytes=3000-", "/model bytes=0-"},
       ""},
      {"a server that ignores the range overruns",
       "/whole",
       model.substr(0, 1000),
       {"/whole bytes=1000-"},
       "size mismatch for lid-ecapa: expected 3000 bytes, got 4000"},
      {"bodies cut short are resumed until the budget is spent",
       "/short",
       std::nullopt,
       {"/short bytes=0-", "/short bytes=500-", "/short bytes=1000-"},
       exhausted + "incomplete transfer"},
      {"a redirect to http is refused",
       "/to-http",
       std::nullopt,
       {"/to-http bytes=0-", "/to-http bytes=0-", "/to-http bytes=0-"},
       exhausted + "Protocol \"http\" not supported"},
  };
  const TempDir dir;
  const fs::path pem = dir / "ca.pem";
  LoopbackServer server;
  server.trust_in(pem);
  const ModelFetch fetch = https_model_fetch(HttpsClient{pem});
  size_t served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir models;
    if (c.part_before) models.write("tiny.bin.part", *c.part_before);
    const auto result = download_catalogue_file(fetch, models.path(), tiny_model_entry(),
                                                server.url(c.path), 3, {});
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(std::vector(requests.begin() + static_cast<ptrdiff_t>(served), requests.end()),
              c.requests);
    served = requests.size();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << download_error_text(result.error());
      EXPECT_EQ(file_text(models / "tiny.bin"), model);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(download_error_text(result.error()).starts_with(c.error))
          << download_error_text(result.error());
      EXPECT_FALSE(fs::exists(models / "tiny.bin"));
    }
  }
}

TEST(ModelFetch, AServerOutsideTheTrustedRootsIsRefused) {
  LoopbackServer server;
  const auto body = open_model_range(HttpsClient{}, server.url("/model"), 0);
  ASSERT_FALSE(body);
  EXPECT_FALSE(body.error().range_not_satisfiable);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ModelFetch, TheStatus416IsFlagged) {
  const TempDir dir;
  LoopbackServer server;
  server.trust_in(dir / "ca.pem");
  const auto body = open_model_range(HttpsClient{dir / "ca.pem"}, server.url("/model"), 3000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), (FetchFailure{"the server answered HTTP status 416", true}));
}

TEST(ModelFetch, DownloadAddressesAreHttpsAndLoggedWithoutSecrets) {
  struct Case {
    std::string url;
    std::optional<std::string> refusal;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"https://models.test/m.bin", std::nullopt, "https://models.test/m.bin"},
      {"HTTPS://models.test/m.bin", std::nullopt, "https://models.test/m.bin"},
      {"https://me:secret@models.test/m.bin?token=abc#x", std::nullopt,
       "https://models.test/m.bin"},
      {"http://models.test/m.bin?token=abc",
       "url must be an https address, got \"http://models.test/m.bin\"",
       "http://models.test/m.bin"},
      {"ftp://models.test/m.bin", "url must be an https address, got \"ftp://models.test/m.bin\"",
       "ftp://models.test/m.bin"},
      {"not a url", "url must be an https address, got \"<not a URL>\"", "<not a URL>"},
      {std::string("https://a\0b/", 12), "url must be an https address, got \"<not a URL>\"",
       "<not a URL>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(download_url_refusal(c.url), c.refusal);
    EXPECT_EQ(url_for_log(c.url), c.logged);
  }
}

}  // namespace
}  // namespace vc
