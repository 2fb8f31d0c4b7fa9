/*
 * Finds a run's public IPv4 address through the echo services, the gateway or both, and words what
 * the gateway's answer tells about the network. Ipv4FromSource returns the address and, when it
 * asked the gateway, leaves the network and its detail in the RunOutcome. NetworkChange later
 * compares that network with the last one logged and builds a line only when it differs, which
 * LogNetworkLine writes.
 */
#include "cmd/ipv4_source.h"

#include "cmd/public_ipv4.h"
#include "options/options.h"
#include "options/runtime.h"
#include "platform/text/one_line.h"

namespace dynamicdns::cmd {
namespace {

std::string Shown(std::string_view address) { return text::OneLine(address, kMaxShownAddress); }

// Kinds without a usable answer return from the switch; only Answered goes on to the text below
// it. An empty echo leaves out the second half of that sentence.
std::string Detail(const ip::GatewayLookup& gateway, std::string_view echo) {
  using Kind = ip::GatewayLookup::Kind;
  switch (gateway.kind) {
    case Kind::NoGateway:
      return "no default IPv4 gateway";
    case Kind::Silent:
      return "the gateway " + gateway.gateway + " gave no " + std::string(gateway.protocol) +
             " answer";
    case Kind::NoPublicAddress:
    case Kind::Failure:
      return "the gateway " + gateway.gateway + " answered " + std::string(gateway.protocol) + " " +
             gateway.reason;
    case Kind::Answered:
      break;
  }
  std::string text = "the gateway " + gateway.gateway + " reports " + gateway.address;
  if (!echo.empty()) text += ", the echo services see " + Shown(echo);
  return text;
}

// One sentence on what the network means for the record, where it cannot reach the host.
std::string_view Meaning(ip::Network network) {
  switch (network) {
    case ip::Network::CarrierGradeNat:
      return "the registered address is shared with other customers and will not reach this "
             "host";
    case ip::Network::DoubleNat:
      return "the registered address belongs to the router in front of the gateway, which will "
             "not pass connections on to this host unless it is told to";
    case ip::Network::NoPublicAddress:
      return "the registered address belongs to a router further out, which will not pass "
             "connections on to this host unless it is told to";
    // The empty text also acts as a signal: NetworkChange keeps the line at Info priority unless
    // there is a meaning to add.
    default:
      return {};
  }
}

}  // namespace

ip::Lookup Ipv4FromSource(std::string_view source, const std::vector<bool>& skipped,
                          RunOutcome& outcome) {
  // Any source other than these two, an unknown one included, means the echo services alone. The
  // gateway is not asked and the outcome's network fields stay as they were.
  if (source != kSourceBoth && source != kSourceGateway) return PublicIPv4(skipped);
  const ip::GatewayLookup gateway = ip::AskGateway();
  ip::Lookup lookup;
  // An answer is not enough by itself: the gateway may report an address that is not public, and
  // then the echo services must supply the one to register.
  const bool gateway_public =
      gateway.kind == ip::GatewayLookup::Kind::Answered && ip::IsPublicIPv4(gateway.address);
  // With "both", the echo services are asked even when the gateway's address is public, so that
  // Classify can compare the two views.
  if (source == kSourceGateway && gateway_public) {
    lookup.address = gateway.address;
  } else {
    lookup = PublicIPv4(skipped);
  }
  // Must follow the choice above, since the address chosen there is one of the things the network
  // is judged by.
  outcome.network = ip::Classify(gateway, lookup.address, ip::OwnIPv4Addresses());
  // When the chosen address equals the gateway's, Detail gets an empty echo, so the line does not
  // name the same address twice or credit echo services that were not asked.
  outcome.network_detail =
      outcome.network == ip::Network::Direct
          ? "the host holds " + Shown(lookup.address)
          : Detail(gateway,
                   lookup.address == gateway.address ? std::string_view() : lookup.address);
  return lookup;
}

ip::Lookup Ipv4ForRun(const std::vector<bool>& skipped, RunOutcome& outcome) {
  return Ipv4FromSource(options::Ipv4Source(), skipped, outcome);
}

std::string_view NetworkName(ip::Network network) {
  switch (network) {
    // None has no name and falls out to the empty text. Without a default label, a compiler that
    // warns about switches can point out an enumerator left unnamed here.
    case ip::Network::None:
      break;
    case ip::Network::Unknown:
      return "unknown";
    case ip::Network::Direct:
      return "direct";
    case ip::Network::OneNat:
      return "one NAT";
    case ip::Network::CarrierGradeNat:
      return "carrier-grade NAT";
    case ip::Network::DoubleNat:
      return "double NAT";
    case ip::Network::Upstream:
      return "another NAT or route upstream";
    case ip::Network::NoPublicAddress:
      return "NAT upstream of the gateway";
  }
  return {};
}

std::optional<NetworkLine> NetworkChange(const RunOutcome& outcome, ip::Network& last) {
  // Returning before last is updated means that a run which did not ask the gateway, falling
  // between two double NAT runs, does not make the second one log again. Only the kind of network
  // is compared, so a changed detail alone gives no line.
  if (outcome.network == ip::Network::None || outcome.network == last) return std::nullopt;
  last = outcome.network;
  NetworkLine line{log::Priority::Info, "network: " + std::string(NetworkName(outcome.network)) +
                                            " (" + outcome.network_detail + ")"};
  if (const std::string_view meaning = Meaning(outcome.network); !meaning.empty()) {
    line.priority = log::Priority::Warning;
    line.text += ": ";
    line.text += meaning;
  }
  return line;
}

void LogNetworkLine(const NetworkLine& line) { log::Write(line.priority, log::Stamped(line.text)); }

}  // namespace dynamicdns::cmd

namespace dynamicdns::options {

// The match is exact and case-sensitive, so "Both" is refused. It uses the same constants that
// Ipv4FromSource compares against, and a new source has to be added in both places.
bool CheckIpv4Source(std::string_view text) {
  return text == cmd::kSourceEcho || text == cmd::kSourceBoth || text == cmd::kSourceGateway;
}

}  // namespace dynamicdns::options
