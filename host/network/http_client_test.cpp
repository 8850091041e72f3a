/*
 * Exercises http_client::exchange against local TestServer instances. The tests check that only
 * the final reply's headers count after an interim 100 reply, that a connection gate is asked and
 * the environment's proxy is then bypassed, that skip_body ends the exchange after the head, and
 * that a stop request cuts a silent exchange short. A last test checks that the built-in trust
 * roots match the certificate folder the build names, one certificate authority per file.
 */
#include "host/network/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <stop_token>
#include <thread>

#include "host/network/testing/test_server.h"
#include "host/network/trust_roots.h"

namespace {

using namespace std::chrono_literals;
using testing_support::reply_head;
using testing_support::TestServer;

TEST(HttpClient, TakesTheHeadersOfTheFinalReplyOnly) {
  const std::string body = "final";
  // The script sends an interim 100 head with its own Content-Type before the real head, so a
  // client that kept the first headers would report text/interim.
  TestServer server({"HTTP/1.1 100 Continue\r\nContent-Type: text/interim\r\n\r\n" +
                         reply_head(200, {"Content-Type: text/final", "X-Extra: 1"}, body.size()),
                     body});
  auto response = http_client::exchange({server.url("/"), 5s, {}}, {}, http_client::BodyLimit{100});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  // The lookup ignores ASCII case, so the mixed-case name still finds Content-Type.
  ASSERT_NE(response->header("CONTENT-type"), nullptr);
  EXPECT_EQ(*response->header("CONTENT-type"), "text/final");
  EXPECT_EQ(response->header("x-missing"), nullptr);
  ASSERT_TRUE(response->body.ok());
  EXPECT_EQ(std::string(response->body->begin(), response->body->end()), body);
}

TEST(HttpClient, AGatedExchangeAsksTheGateAndGoesToTheServerItselfNotThroughAProxy) {
  const std::string body = "direct";
  TestServer server({reply_head(200, {}, body.size()), body});
  TestServer proxy({reply_head(200, {}, 7), "proxied"});
  // http_proxy is set for the whole process, so the ungated exchange below goes to proxy, which
  // answers "proxied", and never reaches server.
  setenv("http_proxy", proxy.url("").c_str(), 1);

  // Without a gate the environment's proxy carries the exchange.
  auto proxied = http_client::exchange({server.url("/"), 5s, {}}, {}, http_client::BodyLimit{100});
  ASSERT_TRUE(proxied.ok()) << proxied.error();
  EXPECT_EQ(proxy.received().size(), 1u);

  std::vector<std::string> asked;
  http_client::Endpoint gated{server.url("/"), 5s, {}, [&](const sockaddr_storage& address) {
                                const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
                                char text[INET_ADDRSTRLEN] = {};
                                inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
                                asked.push_back(text);
                                return Result<void>();
                              }};
  auto direct = http_client::exchange(gated, {}, http_client::BodyLimit{100});
  // Unset right after the gated call so that no later exchange inherits the proxy.
  unsetenv("http_proxy");
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(std::string(direct->body->begin(), direct->body->end()), body);
  EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1"}));
  // The proxy's count stays at one, so the gated call went straight to server.
  EXPECT_EQ(proxy.received().size(), 1u);
  EXPECT_EQ(server.received().size(), 1u);

  // A refusal ends the exchange before any connection, with the gate's own words.
  gated.connection_gate = [](const sockaddr_storage&) -> Result<void> { return fail("not there"); };
  auto refused = http_client::exchange(gated, {}, http_client::BodyLimit{100});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not there");
  // The count is still the one left by the direct exchange, so the refused exchange opened no
  // connection.
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, EndsAfterTheHeadWhenTheBodyIsNotWanted) {
  // A body of one megabyte that the client must neither wait for nor read.
  TestServer server({reply_head(200, {}, 1 << 20), std::string(1 << 20, 'x')});
  auto response = http_client::exchange({server.url("/"), 5s, {}}, {}, http_client::skip_body);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  ASSERT_TRUE(response->body.ok());
  // skip_body leaves Response::body as an empty success, not a failure.
  EXPECT_TRUE(response->body->empty());
}

TEST(HttpClient, EndsAsFailedOnceAskedToStopWhileTheServerKeepsSilent) {
  // The server accepts the connection but never answers, so only the stop request can end the
  // exchange before its ten-minute limit.
  TestServer silent({"", "", TestServer::Script::Then::stay_silent});
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(300ms);
    // Fires after 300 ms, while exchange is still waiting for the head.
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  http_client::Request request;
  request.stop = stop.get_token();
  auto response =
      http_client::exchange({silent.url("/"), 10min, {}}, request, http_client::skip_body);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "the exchange was called off");
  // Waiting for the server would have taken the whole time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1min);
}

// The roots built into the program are the public ones the build was given, all of them
// certificate authorities, and nothing else.
TEST(BuiltInTrustRoots, AreTheCertificateAuthoritiesOfTheConfiguredFolder) {
  std::size_t files = 0;
  // Counts the .crt files in the folder given at build time; the built-in PEM text must hold
  // exactly that many certificates.
  for (const auto& entry : std::filesystem::directory_iterator(VELLUMARK_TRUST_ROOTS_DIR)) {
    if (entry.path().extension() == ".crt") ++files;
  }
  const std::string_view roots = trust_roots::builtin();
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(roots.data(), static_cast<int>(roots.size())), &BIO_free);
  std::size_t certificates = 0;
  // PEM_read_bio_X509 returns null at the end of the text, which ends the loop; each parsed
  // certificate must be a CA and is freed before the next read.
  while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
    EXPECT_EQ(X509_check_ca(certificate), 1) << "certificate " << certificates;
    X509_free(certificate);
    ++certificates;
  }
  // The lower bound keeps an empty or wrong folder from letting the equality below pass with zero
  // on both sides.
  EXPECT_GT(files, 100u);
  EXPECT_EQ(certificates, files);
}

}  // namespace
