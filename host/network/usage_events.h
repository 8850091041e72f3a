#pragma once

#include <string_view>

#include "common/result.h"
#include "host/network/http_client.h"

// Anonymous usage events: the event's name, the program's version and the platform, nothing
// else. Sending never waits on the network, and its outcome is ignored.
namespace usage_events {

// The events endpoint of this build: "https://" + website + "/app/event", 10 seconds, checked
// against the built-in roots. Programs built for automation take the address from
// VELLUMARK_AUTOMATION_EVENTS_URL when it is set, so that tests can receive the events locally.
http_client::Endpoint endpoint();

// Checks the event and the version, then posts "event=…&version=…&os=…" on a thread of its own,
// unless VELLUMARK_NO_STATS is set (to anything). Success says nothing about delivery.
Result<void> send(std::string_view event, std::string_view version,
                  const http_client::Endpoint& endpoint);

}  // namespace usage_events
