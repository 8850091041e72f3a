#include "host/network/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/ascii.h"

namespace http_client {
namespace {

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// libcurl's global set-up is not safe to race with; it is done once for the process, by the
// program's Library or else by the first exchange.
void initialise_once() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// Non-zero makes libcurl end the exchange.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Where the endpoint's gate is asked, with the address libcurl is about to connect to, so that a
// name that resolves differently a second time cannot slip past it.
struct Gate {
  const std::function<Result<void>(const sockaddr_storage&)>* check;
  std::optional<std::string> refusal;  // the first one, when the gate refused

  static curl_socket_t on_open_socket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    auto& gate = *static_cast<Gate*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN) {
      sockaddr_storage storage{};
      std::memcpy(&storage, &address->addr,
                  std::min<std::size_t>(address->addrlen, sizeof storage));
      if (auto allowed = (*gate.check)(storage); !allowed) {
        if (!gate.refusal) gate.refusal = allowed.error();
        return CURL_SOCKET_BAD;
      }
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
};

// What one exchange has received so far, filled in by libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  std::optional<BodyLimit> limit;
  bool head_complete = false;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  bool body_too_long = false;

  // libcurl hands over the head line by line, including the heads of interim (1xx) replies;
  // only the final reply's head counts.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    if (exchange.head_complete) return length;  // trailers
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
      exchange.headers.clear();
    } else if (line.empty()) {
      long status = 0;
      curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) {
        exchange.head_complete = true;
        exchange.status = status;
        // Nothing more is wanted: a refused status, or a caller that ignores the body.
        if (status >= 400 || !exchange.limit) return 0;
      }
    } else if ((line.front() == ' ' || line.front() == '\t') && !exchange.headers.empty()) {
      auto& value = exchange.headers.back().second;  // a folded continuation line
      value += ' ';
      value += ascii::trim_blanks(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      exchange.headers.emplace_back(std::string(line.substr(0, colon)),
                                    std::string(ascii::trim_blanks(line.substr(colon + 1))));
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    if (!exchange.limit || exchange.body.size() + length > exchange.limit->bytes) {
      exchange.body_too_long = exchange.limit.has_value();
      return 0;  // stops the transfer
    }
    exchange.body.insert(exchange.body.end(), data, data + length);
    return length;
  }
};

}  // namespace

const std::string* Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::equal_ignoring_case(key, name)) return &value;
  }
  return nullptr;
}

Library::Library() { initialise_once(); }

Library::~Library() { curl_global_cleanup(); }

Result<Response> exchange(const Endpoint& endpoint, const Request& request,
                          std::optional<BodyLimit> body_limit) {
  initialise_once();
  Easy handle(curl_easy_init());
  if (!handle) return fail("the HTTP client could not be created");

  HeaderList headers;
  for (const auto& header : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
    if (appended == nullptr) return fail("the HTTP client could not be created");
    (void)headers.release();
    headers.reset(appended);
  }

  Exchange exchange;
  exchange.handle = handle.get();
  exchange.limit = body_limit;
  char error_text[CURL_ERROR_SIZE] = {};
  static const char kEmpty[] = "";

  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, endpoint.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint.time_limit.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vellumark/" VELLUMARK_VERSION);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // A proxy's answer to CONNECT is not the server's reply.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  // libcurl asks about progress at least once a second, also while it waits to connect or for a
  // reply, which is when an exchange is called off.
  if (request.stop.stop_possible()) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request.stop);
  }
  // Nothing but the web: a URL or a redirect naming another protocol (file:, ftp:, ...) fails.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Gate gate{&endpoint.connection_gate, std::nullopt};
  if (endpoint.connection_gate) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Gate::on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &gate);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  }
  if (request.method == Request::Method::post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(
        h, CURLOPT_POSTFIELDS,
        request.body.empty() ? kEmpty : reinterpret_cast<const char*>(request.body.data()));
  }

  // Only the given roots vouch for servers: no bundle or folder of the machine is consulted.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  if (!endpoint.trust_roots.empty()) {
    curl_blob roots{const_cast<char*>(endpoint.trust_roots.data()), endpoint.trust_roots.size(),
                    CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
  }

  const CURLcode outcome = curl_easy_perform(h);
  const std::string reason = outcome == CURLE_ABORTED_BY_CALLBACK ? "the exchange was called off"
                             : outcome == CURLE_COULDNT_CONNECT && gate.refusal ? *gate.refusal
                             : error_text[0] != '\0'                            ? error_text
                                                     : curl_easy_strerror(outcome);

  if (!exchange.head_complete) {
    return fail(outcome != CURLE_OK ? reason : "the server sent no reply");
  }
  if (exchange.status >= 400) return fail("http status: " + std::to_string(exchange.status));

  Response response;
  response.status = exchange.status;
  response.headers = std::move(exchange.headers);
  if (exchange.body_too_long) {
    response.body = fail("the response body is larger than request limit: " +
                         std::to_string(body_limit->bytes));
  } else if (outcome != CURLE_OK && body_limit) {
    response.body = fail(reason);
  } else {
    response.body = std::move(exchange.body);
  }
  return response;
}

}  // namespace http_client
