// What one update run did, as plain data (texts, numbers, flags, enums), so that it can be
// passed between processes or summed up in one line without calling back into the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "business/dns/dns.h"
#include "tools/ip/gateway.h"

namespace dynamicdns::cmd {

// The texts that say a registration did not go through, in the run's log line and in the
// service manager's status for the run.
inline constexpr std::string_view kRegistrationFailed = "registration failed: ";
inline constexpr std::string_view kRegistrationRejected = "registration rejected: HTTP ";

// An address a run brings in (from the settings file, an echo reply or the gateway) is shown in a
// log line or the service manager's status as one line of at most this many bytes: an address
// text is at most 45 bytes, so only a malformed one is cut.
inline constexpr std::size_t kMaxShownAddress = 64;

// The status line a run printed.
enum class StatusLine {
  None,         // no status line (the run registered, or hit the fatal path)
  NoInterface,  // 2010
  NoName,       // 2011
  NoDomain,     // 2012
  NoAddress,    // 2013
  Unchanged,    // 0: nothing changed, nothing sent
};

struct RunOutcome {
  StatusLine line = StatusLine::None;
  // The addresses chosen once the lookups ran: sent to the service when `sent`, otherwise the
  // stored ones they equal.
  std::string ipv4;
  std::string ipv6;
  bool ipv4_lookup_failed = false;  // the family is enabled but its lookup found nothing
  bool ipv6_lookup_failed = false;
  std::string ipv4_failure;  // ipv4_lookup_failed: why, service by service
  std::string ipv6_failure;  // ipv6_lookup_failed: why no address of the interface qualifies
  bool sent = false;         // a registration request was sent
  dns::Result::Ending reply = dns::Result::Ending::Failed;  // sent: how the request ended
  long http_status = 0;  // Accepted or Rejected: the reply's HTTP status
  std::string failure;   // Failed: why the exchange failed
  bool saved = false;    // the settings file was rewritten with the addresses sent
  std::string fatal;     // set when the run stopped on the fatal path: the error text
  std::string lost;      // the daemon's run process ended without handing this back: how
  // A service that answered 429 or 503 with a Retry-After: until when, on the monotonic clock
  // (which a forked child shares with its parent), it asked to be sent nothing.
  std::optional<std::chrono::steady_clock::time_point> registration_busy_until;
  // One for each echo service of the chain that the run asked, by its place in the chain.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> echo_busy_until;
  // With the gateway asked (DYNAMICDNS_IPV4_SOURCE both or gateway): the network its answer
  // tells, and what the answers were, for the log line.
  ip::Network network = ip::Network::None;
  std::string network_detail;

  bool operator==(const RunOutcome&) const = default;
};

}  // namespace dynamicdns::cmd
