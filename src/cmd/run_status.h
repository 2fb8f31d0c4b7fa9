// What one update run came to, and the one-line status the service manager shows for it
// (`systemctl status`): when the run was, and whether nothing changed, what was registered, or
// why registration or a lookup failed. Never the licence or the token.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "cmd/decision.h"

namespace dynamicdns::cmd {

struct RunOutcome {
  enum class Kind {
    Incomplete,     // a required setting is missing; `status_line` was printed
    Unchanged,      // nothing to register; `status_line` was printed
    Registered,     // the service accepted `addresses`
    NotRegistered,  // the service was not reached or refused; `failure` says why
  };
  Kind kind = Kind::Unchanged;
  std::string_view status_line;     // the status line printed, with its line break
  Addresses addresses;              // the addresses chosen (kept, or sent to the service)
  bool ipv4_lookup_failed = false;  // the family is enabled but its lookup found nothing
  bool ipv6_lookup_failed = false;
  std::string failure;  // NotRegistered: "registration failed: ..." or "registration rejected: ..."
  bool saved = false;   // Registered: the settings file now holds the addresses
};

// "Last run YYYY/MM/DD HH:MM:SS: <what happened>", one line in local time, for a run that began
// at `when`.
std::string StatusText(const RunOutcome& outcome, std::time_t when);

}  // namespace dynamicdns::cmd
