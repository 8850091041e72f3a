/*
 * Turns WebKit custom-scheme requests into command requests and replies into HTTP responses.
 * `decode_request` checks the method and origin, then takes the body as raw bytes or JSON.
 * `request_headers` and `request_body` read what WebKit hands over. `status_for` and
 * `finish_request` map a `Reply` to a status, a content type and a body, sent with the page origin
 * as the allowed CORS origin.
 */
#include "host/shell/command_channel.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>

#include "common/ascii.h"

namespace shell {
namespace {

// Named arguments are a few kilobytes at most (a certificate's bytes as JSON numbers); a larger
// JSON body is refused before it is parsed, so that no page can make the host build a huge tree.
constexpr std::size_t kLargestNamedArguments = 1 << 20;

}  // namespace

// The origin must match exactly, and a missing origin header is refused.
bool origin_allowed(const std::string* origin) {
  return origin != nullptr && *origin == kPageOrigin;
}

// Successful replies get 200. Argument failures get 400, refusals 403 and unknown commands 404.
// Command failures fall through to 500.
unsigned status_for(const Reply& reply) {
  if (reply.result.ok()) return 200;
  switch (reply.failure_kind) {
    case FailureKind::arguments:
      return 400;
    case FailureKind::refused:
      return 403;
    case FailureKind::unknown_command:
      return 404;
    case FailureKind::command:
      break;
  }
  return 500;
}

// Checks run in order: method, then origin, then body. Binary bodies pass through with no size
// limit, and an empty non-binary body becomes an empty object. Oversized or unparsable JSON keeps
// the default `arguments` kind and so gets 400. For example, a 2000000-byte JSON body is refused
// as over the limit of 1048576.
DecodedRequest decode_request(std::string_view path, const std::string& method,
                              std::map<std::string, std::string> headers, Bytes body) {
  DecodedRequest decoded;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string name(path);
  if (method != "POST") {
    decoded.failure_kind = FailureKind::refused;
    decoded.failure = "command " + name + " must be called with POST";
    return decoded;
  }
  // `operator[]` is reached only after `contains`, so it never inserts an empty header.
  if (!origin_allowed(headers.contains("origin") ? &headers["origin"] : nullptr)) {
    decoded.failure_kind = FailureKind::refused;
    decoded.failure = "command " + name + " was called from an origin that is not the page's";
    return decoded;
  }

  CommandRequest request;
  request.name = name;
  auto type = headers.contains("content-type") ? headers["content-type"] : std::string();
  // A prefix match also accepts a type with parameters appended.
  if (type.starts_with("application/octet-stream")) {
    request.body = std::move(body);
  } else if (body.empty()) {
    request.body = Json::object();
  } else if (body.size() > kLargestNamedArguments) {
    decoded.failure = "invalid arguments for command " + name + ": a JSON body of " +
                      std::to_string(body.size()) + " bytes is over the limit of " +
                      std::to_string(kLargestNamedArguments);
    return decoded;
  } else {
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    auto parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded()) {
      decoded.failure = "invalid arguments for command " + name + ": the body is not JSON";
      return decoded;
    }
    request.body = std::move(parsed);
  }
  request.headers = std::move(headers);
  decoded.request = std::move(request);
  return decoded;
}

// Names are lowercased so lookups of "origin" and "content-type" match any capitalisation; a
// repeated header keeps its last value.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (soup_headers == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii::lower);
    headers[lower] = value;
  }
  return headers;
}

Result<Bytes> request_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  Bytes body;
  if (stream == nullptr) return body;
  GObjectPtr<GInputStream> owned(stream);
  std::uint8_t chunk[64 * 1024];
  // Reads 64 KiB at a time until end of stream; a read error ends the loop with the GError's
  // message.
  for (;;) {
    GError* error = nullptr;
    gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (read < 0) {
      std::string message = "reading the request body failed: ";
      message += error->message;
      g_error_free(error);
      return fail(message);
    }
    if (read == 0) break;
    body.insert(body.end(), chunk, chunk + read);
  }
  return body;
}

// Failures are sent as plain text, and `Bytes` results are sent raw. JSON is dumped with invalid
// UTF-8 replaced rather than throwing.
void finish_request(WebKitURISchemeRequest* request, const Reply& reply) {
  std::string content_type;
  GBytes* bytes = nullptr;
  if (!reply.result.ok()) {
    content_type = "text/plain; charset=utf-8";
    const auto& text = reply.result.error();
    bytes = g_bytes_new(text.data(), text.size());
  } else if (const auto* raw = std::get_if<Bytes>(&*reply.result)) {
    content_type = "application/octet-stream";
    bytes = g_bytes_new(raw->data(), raw->size());
  } else {
    content_type = "application/json";
    auto text = std::get<Json>(*reply.result).dump(-1, ' ', false, Json::error_handler_t::replace);
    bytes = g_bytes_new(text.data(), text.size());
  }
  auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream holds its own reference to `bytes`, so dropping this one is enough.
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status_for(reply), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kPageOrigin).c_str());
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace shell
