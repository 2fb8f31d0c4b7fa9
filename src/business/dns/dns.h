// The registration request: stamps, signs and posts a Record, handing the service's reply to
// the caller piece by piece as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/record.h"
#include "platform/http/http.h"

namespace dynamicdns::dns {

// What became of one registration request.
struct Result {
  enum class Ending {
    Accepted,  // the service answered with a 2xx status
    Rejected,  // the service answered with another status
    Failed,    // no reply came (or its body was cut short); see error
  };
  Ending ending = Ending::Failed;
  long http_status = 0;  // the HTTP status of the reply, when one came
  std::string error;     // Failed: why the exchange failed
  bool echoed = false;   // a reply body reached the sink (perhaps cut short, perhaps empty)
  // A 429 or 503 reply with a Retry-After in the future: until when the service asked to be
  // sent nothing (at most a day after the reply).
  std::optional<std::chrono::steady_clock::time_point> busy_until;
};

// Receives the service's reply body piece by piece as it arrives; the whole reply is always read.
using Echo = std::function<void(std::string_view)>;

// Where and how a request is sent.
struct Service {
  std::string base_url;  // "/register" is appended as it is
  std::string tag;       // heads the token input
  http::Limits client;
};

// Posts the record to the registration service (server.baseUrl, the build's token tag and
// client settings, the current time); the reply body goes to echo as it arrives.
Result UpdatePowerDNS(model::Record record, const Echo& echo);

// The same request to any service, stamped with the given time in seconds since the epoch.
Result UpdatePowerDNSWith(model::Record record, const Service& service, std::int64_t now,
                          const Echo& echo);

}  // namespace dynamicdns::dns
