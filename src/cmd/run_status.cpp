/*
 * Turns the outcome of one update run into a status text: a time stamp, then a clause chosen by
 * the outcome's kind. The kind also decides which other fields are read: the status line for an
 * incomplete run, the saved flag after a registration, the failure text when there was none.
 * Lookup failures are appended to the clause, except for an incomplete run.
 */
#include "cmd/run_status.h"

#include "platform/log/log.h"

namespace dynamicdns::cmd {
namespace {

// A failure text comes from the HTTP client; a status is one line of modest length.
constexpr std::size_t kMaxFailure = 200;

std::string_view MissingText(std::string_view status_line) {
  // The whole text is compared, so status_line must hold one of these constants unaltered;
  // anything else gets the bare wording at the end.
  if (status_line == kNoInterfaceLine) return "settings incomplete: no network interface set";
  if (status_line == kNoNameLine) return "settings incomplete: no host name set";
  if (status_line == kNoDomainLine) return "settings incomplete: no domain set";
  if (status_line == kNoAddressLine) return "settings incomplete: no IPv4 or IPv6 address stored";
  return "settings incomplete";
}

std::string AddressList(const Addresses& addresses) {
  std::string text;
  if (!addresses.ipv4.empty()) text += "IPv4 " + addresses.ipv4;
  if (!addresses.ipv6.empty()) text += (text.empty() ? "IPv6 " : ", IPv6 ") + addresses.ipv6;
  return text.empty() ? std::string("no address") : text;
}

// Control characters become spaces, so the text stays one line of the notification message.
std::string OneLine(std::string_view text) {
  // Cutting first bounds the work: of a 230-byte message, the first 200 bytes are kept.
  std::string line(text.substr(0, kMaxFailure));
  for (char& c : line) {
    // Without the cast, a signed char of 0x80 or above would be negative, and UTF-8 text would
    // turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return line;
}

std::string LookupFailures(const RunOutcome& outcome) {
  std::string text;
  if (outcome.ipv4_lookup_failed) text += "; IPv4 lookup failed, stored address kept";
  if (outcome.ipv6_lookup_failed) text += "; IPv6 lookup found nothing, stored address kept";
  return text;
}

std::string WhatHappened(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::Incomplete:
      return std::string(MissingText(outcome.status_line));
    case RunOutcome::Kind::Unchanged:
      return "no change (" + AddressList(outcome.addresses) + ")" + LookupFailures(outcome);
    case RunOutcome::Kind::Registered:
      return "registered " + AddressList(outcome.addresses) + LookupFailures(outcome) +
             (outcome.saved ? "" : "; settings not saved, will register again");
    case RunOutcome::Kind::NotRegistered:
      return OneLine(outcome.failure) + " (" + AddressList(outcome.addresses) + "), will retry" +
             LookupFailures(outcome);
  }
  return {};
}

}  // namespace

std::string StatusText(const RunOutcome& outcome, std::time_t when) {
  return "Last run " + log::Timestamp(when) + ": " + WhatHappened(outcome);
}

}  // namespace dynamicdns::cmd
