// The public IPv4 address as the default gateway reports it, and what the answers of the gateway
// and of the echo services, with the host's own addresses, tell of the network between the host
// and the Internet. Which protocol the gateway is asked in (NAT-PMP) and what its codes mean stay
// in this unit: its answer comes back in words that hold for any protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::ip {

// What the gateway said when asked for its external address.
struct GatewayLookup {
  enum class Kind {
    NoGateway,        // the routing table has no default IPv4 gateway
    Silent,           // no answer within the bound, nothing listens, or the request was not sent
    Answered,         // `address` is its external address
    NoPublicAddress,  // it answered that it has no public address itself: `reason`
    Failure,          // it answered that it could not tell its address, for another `reason`
  };
  Kind kind = Kind::NoGateway;
  std::string gateway{};        // the gateway's own address, dotted; empty without one
  std::string_view protocol{};  // the protocol it was asked in, as texts name it; none without one
  std::string address{};        // Answered: the external address, dotted
  std::string reason{};         // NoPublicAddress, Failure: the answer in the protocol's own words

  bool operator==(const GatewayLookup&) const = default;
};

// The longest the question may take in all, the RFC's resends included.
inline constexpr std::chrono::milliseconds kGatewayBound{2000};

// Asks the default IPv4 gateway of the routing table for its external address.
GatewayLookup AskGateway();

// The same against a gateway and port given (tests use their own).
GatewayLookup AskGatewayAt(const std::string& gateway, std::uint16_t port,
                           std::chrono::milliseconds bound);

// Whether `address` (dotted) is one IPv4 address that the Internet can route: not private (RFC
// 1918), shared (100.64.0.0/10), loopback, link-local, documentation, benchmarking, multicast or
// otherwise reserved.
bool IsPublicIPv4(std::string_view address);

// The network between the host and the Internet, as far as the answers tell.
enum class Network {
  None,             // not looked at: the gateway was not asked
  Unknown,          // the gateway gave no answer
  Direct,           // the host holds the public address itself
  OneNat,           // the gateway holds the public address the echo services see
  CarrierGradeNat,  // the gateway's external address is in 100.64.0.0/10
  DoubleNat,        // the gateway's external address is private (RFC 1918)
  Upstream,         // the gateway's address is public but not the one the echo services see
  NoPublicAddress,  // the gateway says it has no public address: a router further out has it
};

// The network from the gateway's answer, the echo services' address (empty: not asked, or no
// address) and the host's own IPv4 addresses.
Network Classify(const GatewayLookup& gateway, std::string_view echo,
                 const std::vector<std::string>& own);

// The host's own IPv4 addresses, dotted, on every interface.
std::vector<std::string> OwnIPv4Addresses();

}  // namespace dynamicdns::ip
