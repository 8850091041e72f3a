#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/network/testing/test_tls.h"

namespace testing_support {

// A one-connection-at-a-time HTTP(S) server on 127.0.0.1 at a free port, for tests of the
// network clients. It answers every request with the same scripted bytes and records what it
// received. Stopped and joined by its destructor.
class TestServer {
 public:
  struct Script {
    // The raw status line and header lines, each ending in CRLF (the blank line is added).
    std::string head;
    std::string body;
    enum class Then {
      answer,           // send head and body, then close
      stay_silent,      // read the request, send nothing, keep the connection open
      stall_after_head  // send the head only, then keep the connection open
    };
    Then then = Then::answer;
  };

  struct Received {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };

  // With an identity the server speaks TLS.
  explicit TestServer(Script script, const TlsIdentity* tls = nullptr);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string url(const std::string& path) const;
  // Connections accepted so far, whether or not a request followed.
  std::size_t connections() const;
  std::vector<Received> received() const;
  // Waits until `count` requests have been read or the limit has passed.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void serve();
  void serve_connection(int socket);

  Script script_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_{nullptr, &SSL_CTX_free};
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t connections_ = 0;
  std::vector<Received> received_;
  std::thread thread_;
};

// A head for `Script::head`: the status line, the given header lines and a Content-Length.
std::string reply_head(int status, const std::vector<std::string>& headers,
                       std::size_t content_length);

}  // namespace testing_support
