#include "cmd/daemon/run_summary.h"

#include "cmd/ipv4_source.h"
#include "platform/log/log.h"
#include "platform/text/one_line.h"
#include "tools/debian/rules.h"

namespace dynamicdns::cmd {
namespace {

// Every text the run brings in is made one line of modest length: an address as every line shows
// one (kMaxShownAddress), a failure text from the HTTP client.
constexpr std::size_t kMaxFailure = 200;

std::string_view MissingText(StatusLine line) {
  switch (line) {
    case StatusLine::NoInterface:
      return "settings incomplete: no network interface set";
    case StatusLine::NoName:
      return "settings incomplete: no host name set";
    case StatusLine::NoDomain:
      return "settings incomplete: no domain set";
    case StatusLine::NoAddress:
      return "settings incomplete: no IPv4 or IPv6 address stored";
    case StatusLine::Unchanged:
    case StatusLine::None:
      break;
  }
  return "settings incomplete";
}

std::string AddressList(const RunOutcome& outcome) {
  std::string text;
  if (!outcome.ipv4.empty()) text += "IPv4 " + text::OneLine(outcome.ipv4, kMaxShownAddress);
  if (!outcome.ipv6.empty()) {
    text += (text.empty() ? "IPv6 " : ", IPv6 ") + text::OneLine(outcome.ipv6, kMaxShownAddress);
  }
  return text.empty() ? std::string("no address") : text;
}

std::string FailureText(std::string_view text) { return text::OneLine(text, kMaxFailure); }

std::string LookupFailures(const RunOutcome& outcome) {
  std::string text;
  if (outcome.ipv4_lookup_failed) text += "; IPv4 lookup failed, stored address kept";
  if (outcome.ipv6_lookup_failed) {
    text += "; IPv6 lookup found nothing, stored address kept";
    if (!outcome.ipv6_failure.empty()) {
      // Shown whole: the lookup keeps it short enough for the status to stay within notify's
      // bound.
      text += ": " + text::OneLine(outcome.ipv6_failure, debian::kMaxWhy);
    }
  }
  return text;
}

std::string WhatHappened(const RunOutcome& outcome) {
  if (!outcome.fatal.empty()) return "stopped: " + FailureText(outcome.fatal);
  if (!outcome.lost.empty()) return FailureText(outcome.lost) + ", will retry";
  if (outcome.line == StatusLine::Unchanged) {
    return "no change (" + AddressList(outcome) + ")" + LookupFailures(outcome);
  }
  if (outcome.line != StatusLine::None) return std::string(MissingText(outcome.line));
  if (!outcome.sent) return {};
  switch (outcome.reply) {
    case dns::Result::Ending::Accepted:
      return "registered " + AddressList(outcome) + LookupFailures(outcome) +
             (outcome.saved ? "" : "; settings not saved, will register again");
    case dns::Result::Ending::Rejected:
      return std::string(kRegistrationRejected) + std::to_string(outcome.http_status) + " (" +
             AddressList(outcome) + "), will retry" + LookupFailures(outcome);
    case dns::Result::Ending::Failed:
      return std::string(kRegistrationFailed) + FailureText(outcome.failure) + " (" +
             AddressList(outcome) + "), will retry" + LookupFailures(outcome);
  }
  return {};
}

}  // namespace

std::string RunSummary(const RunOutcome& outcome, std::time_t when) {
  std::string summary = "Last run " + log::Timestamp(when) + ": " + WhatHappened(outcome);
  // Only where the gateway is asked: with the echo services alone the text is as it always was.
  if (outcome.network != ip::Network::None) {
    summary += "; network: " + std::string(NetworkName(outcome.network));
  }
  return summary;
}

}  // namespace dynamicdns::cmd
