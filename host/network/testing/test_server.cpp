#include "host/network/testing/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <stdexcept>

namespace testing_support {
namespace {

// A connection, plain or TLS, as the server reads and writes it.
class Connection {
 public:
  Connection(int socket, SSL* tls) : socket_(socket), tls_(tls) {}
  // TLS shuts down before the socket closes, because SSL_shutdown sends its closing alert over
  // that socket.
  ~Connection() {
    if (tls_ != nullptr) {
      SSL_shutdown(tls_);
      SSL_free(tls_);
    }
    close(socket_);
  }
  // Returns the byte count, or zero or less at end of stream or on error, which read_request
  // treats as the client giving up.
  long read(char* into, std::size_t size) {
    if (tls_ != nullptr) return SSL_read(tls_, into, static_cast<int>(size));
    return recv(socket_, into, size, 0);
  }
  void write(const std::string& bytes) {
    std::size_t done = 0;
    // Loops because send or SSL_write may take only part of the bytes; MSG_NOSIGNAL stops a closed
    // plain socket from raising SIGPIPE.
    while (done < bytes.size()) {
      long sent = tls_ != nullptr
                      ? SSL_write(tls_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                      : send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return;  // the client went away; nothing to tell it
      done += static_cast<std::size_t>(sent);
    }
  }

 private:
  int socket_;
  SSL* tls_;
};

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one request: head up to the blank line, then Content-Length bytes of body.
bool read_request(Connection& connection, TestServer::Received& request) {
  std::string data;
  char buffer[4096];
  std::size_t head_end;
  // Bytes that arrive after the blank line in the same read are kept as the start of the body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    long got = connection.read(buffer, sizeof buffer);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::string head = data.substr(0, head_end);
  std::string body = data.substr(head_end + 4);

  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  // The method is the text before the first space, and the target is the text between the first
  // and second spaces.
  auto second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  // Each pass takes the line after the CRLF at line_end, and a head with only a request line skips
  // the loop; a repeated header name keeps its last value, and only leading spaces are stripped
  // from values.
  while (line_end != std::string::npos) {
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string line = head.substr(
        line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[lower(line.substr(0, colon))] = value;
    }
    line_end = next;
  }
  // Without Content-Length, the body is whatever followed the head in the reads so far, possibly
  // nothing.
  std::size_t length = 0;
  if (auto found = request.headers.find("content-length"); found != request.headers.end()) {
    length = std::stoul(found->second);
  }
  // Reads until at least Content-Length bytes are held; extra bytes already read stay in the body.
  while (body.size() < length) {
    long got = connection.read(buffer, sizeof buffer);
    if (got <= 0) return false;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  request.body = body;
  return true;
}

}  // namespace

// The head ends without the blank line, which serve_connection appends. Connection: close is
// always sent, so the client does not wait to reuse the connection. content_length need not match
// the body: a stalling script promises bytes it never sends.
std::string reply_head(int status, const std::vector<std::string>& headers,
                       std::size_t content_length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  for (const auto& header : headers) head += header + "\r\n";
  head += "Content-Length: " + std::to_string(content_length) + "\r\n";
  head += "Connection: close\r\n";
  return head;
}

TestServer::TestServer(Script script, const TlsIdentity* tls) : script_(std::move(script)) {
  // Writing to a client that has already given up must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  // The TLS context is ready before the thread starts, since every accepted connection is wrapped
  // with it.
  if (tls != nullptr) {
    tls_.reset(SSL_CTX_new(TLS_server_method()));
    if (!tls_ || SSL_CTX_use_certificate(tls_.get(), tls->certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_.get(), tls->key.get()) != 1) {
      throw std::runtime_error("the test server's TLS set-up failed");
    }
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reads back the one chosen.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the test server could not listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once the listener, port and stop pipe all exist for serve to use.
  thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  (void)::write(stop_pipe_[1], "x", 1);
  // Joined before the descriptors close, so the thread never polls a closed one; the byte written
  // is never read, so the pipe stays readable for both poll loops.
  thread_.join();
  close(listener_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::string TestServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t TestServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::vector<TestServer::Received> TestServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool TestServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Returns false if the limit passes with fewer than count requests recorded.
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

void TestServer::serve() {
  for (;;) {
    pollfd watched[2] = {{stop_pipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(watched, 2, -1) < 0) continue;
    // The stop pipe is checked first, so a pending connection is not accepted once stopping has
    // begun.
    if (watched[0].revents != 0) return;
    int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // Handled on this thread, so a second client waits in the listen backlog of 16 until the first
    // connection ends.
    serve_connection(socket);
  }
}

void TestServer::serve_connection(int socket) {
  SSL* tls = nullptr;
  // The connection has already been counted, even if the handshake or the request read below
  // fails.
  if (tls_) {
    tls = SSL_new(tls_.get());
    SSL_set_fd(tls, socket);
  }
  // Owns the socket and TLS object from here on, so each early return closes them.
  Connection connection(socket, tls);
  if (tls != nullptr && SSL_accept(tls) != 1) return;  // e.g. a client that refused our certificate

  Received request;
  if (!read_request(connection, request)) return;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(request));
  }
  // Notified after the request is recorded and before any reply, so a waiter sees the request
  // while a silent script is still holding the connection.
  changed_.notify_all();

  // The head plus the blank line goes out for both answer and stall_after_head.
  if (script_.then != Script::Then::stay_silent) connection.write(script_.head + "\r\n");
  if (script_.then == Script::Then::answer) {
    connection.write(script_.body);
    return;
  }
  // Keep the connection open until the client gives up or the server stops.
  pollfd watched[2] = {{stop_pipe_[0], POLLIN, 0}, {socket, POLLIN, 0}};
  // Waits until the stop pipe is readable or the client sends data or closes; returning then
  // closes the connection.
  while (poll(watched, 2, -1) < 0) {
  }
}

}  // namespace testing_support
