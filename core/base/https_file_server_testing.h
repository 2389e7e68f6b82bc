// For tests: `openssl s_server -WWW` serving the files of a folder over https
// on a free loopback port, with a certificate for 127.0.0.1 made here.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/temp_dir_testing.h"

namespace vc::testing {

// Runs an openssl server as a child process for as long as the object lives. The constructor makes
// a key and a self-signed certificate in certs_, picks a port, forks the server and waits until
// the port accepts connections or the cap runs out. The destructor ends the child and reaps it. A
// client takes its address from url() and trusts the certificate that ca_file() names.
class HttpsFileServer {
 public:
  explicit HttpsFileServer(const std::filesystem::path& root) : root_(root) {
    const std::string c = certs_.path().string();
    const std::string made =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        c + "/key.pem -out " + c + "/cert.pem >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) throw std::runtime_error("openssl req failed");
    // Chosen before the fork, because the child listens on this port and the parent connects to
    // it.
    port_ = free_port();
    pid_ = ::fork();
    if (pid_ == 0) {
      // With -WWW the server looks files up relative to its working directory, so the child moves
      // to root_ while the parent stays where it is. The child leaves by _exit, which skips the
      // exit handlers and stream buffers it inherited from the parent.
      if (::chdir(root_.c_str()) != 0) ::_exit(126);
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      const std::string cert = c + "/cert.pem";
      const std::string key = c + "/key.pem";
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(),
               "-cert", cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    wait_until_listening();
  }
  ~HttpsFileServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url(std::string_view path) const {
    // The slash is added here, so `path` comes without one: "a.bin" ends the address with
    // "/a.bin".
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
  }
  std::filesystem::path ca_file() const { return certs_ / "cert.pem"; }

 private:
  static int free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, which makes the kernel pick a free one at bind; getsockname then
    // reads it back. The probe is closed so that the server can bind the same port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
  }
  // The cap only stops a hang.
  void wait_until_listening() const {
    const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < cap) {
      const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port_));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // An accepted TCP connection is proof enough that the server listens, so no TLS handshake is
      // made.
      const bool up = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(probe);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Members are destroyed after the destructor's body, so the certificate folder outlasts the
  // server that uses it.
  TempDir certs_;
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vc::testing
