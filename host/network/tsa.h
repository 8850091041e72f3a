#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/network/http_client.h"

// Carries the page's RFC 3161 time-stamp request to the time-stamping authority and hands the
// reply back unchanged. Checking the reply's content is the page's work.
namespace tsa {

// The authority of this build: "http://" + host + ":8318/tsa", 15 seconds for the exchange.
// Programs built for automation take the address from VELLUMARK_AUTOMATION_TSA_URL when it is
// set, so that end-to-end tests can use a local authority.
http_client::Endpoint authority();

// Whether the authority's reply says it is a time-stamp reply (parameters and case aside);
// `content_type` is null when the header is missing. The failure shows the type as declared.
Result<void> check_reply_type(const std::string* content_type, const std::string& url);

// Posts the DER request and returns the reply's bytes as the authority sent them. Once `stop` is
// requested (the program is shutting down) the exchange is called off and fails.
Result<std::vector<std::uint8_t>> timestamp(std::span<const std::uint8_t> request,
                                            const http_client::Endpoint& authority,
                                            std::stop_token stop = {});

}  // namespace tsa
