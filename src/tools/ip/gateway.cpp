/*
 * Asks the default gateway for its external IPv4 address and works out from the answer what kind
 * of network lies between the host and the Internet. AskGateway finds the router and hands it to
 * AskGatewayAt, which turns the protocol's result into a GatewayLookup. Classify then weighs that
 * lookup against the echo services' address and the host's own ones, which its caller passes in.
 * Address tests go through QuadOf and the block tables, so text that is not a strict dotted quad
 * belongs to no block. No state is kept between calls.
 */
#include "tools/ip/gateway.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/natpmp/client.h"
#include "platform/route/route.h"
#include "tools/ip/address.h"

namespace dynamicdns::ip {
namespace {

using Quad = std::array<std::uint8_t, 4>;

// The octets come out in network order, first one first, as Within expects. The copy into a string
// gives inet_pton the terminating NUL that a string_view need not have.
std::optional<Quad> QuadOf(std::string_view text) {
  if (!IsIPv4(text)) return std::nullopt;
  Quad quad{};
  if (::inet_pton(AF_INET, std::string(text).c_str(), quad.data()) != 1) return std::nullopt;
  return quad;
}

struct Block {
  Quad base;
  int bits;
};

bool Within(const Quad& address, const Block& block) {
  const std::uint32_t value = std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 |
                              std::uint32_t{address[2]} << 8 | address[3];
  const std::uint32_t base = std::uint32_t{block.base[0]} << 24 |
                             std::uint32_t{block.base[1]} << 16 |
                             std::uint32_t{block.base[2]} << 8 | block.base[3];
  // Shifting a 32-bit value by 32 is undefined, so a length of 0 gets its mask separately.
  const std::uint32_t mask = block.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - block.bits);
  return (value & mask) == (base & mask);
}

constexpr Block kShared{{100, 64, 0, 0}, 10};
constexpr std::array<Block, 3> kPrivate{
    {{{10, 0, 0, 0}, 8}, {{172, 16, 0, 0}, 12}, {{192, 168, 0, 0}, 16}}};
// Blocks that the Internet does not route to a host (RFC 6890 and the documentation ranges).
constexpr std::array<Block, 11> kReserved{{{{0, 0, 0, 0}, 8},
                                           {{127, 0, 0, 0}, 8},
                                           {{169, 254, 0, 0}, 16},
                                           {{192, 0, 0, 0}, 24},
                                           {{192, 0, 2, 0}, 24},
                                           {{192, 88, 99, 0}, 24},
                                           {{198, 18, 0, 0}, 15},
                                           {{198, 51, 100, 0}, 24},
                                           {{203, 0, 113, 0}, 24},
                                           {{224, 0, 0, 0}, 4},
                                           {{240, 0, 0, 0}, 4}}};

bool InAny(const Quad& address, std::span<const Block> blocks) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [&](const Block& block) { return Within(address, block); });
}

}  // namespace

GatewayLookup AskGatewayAt(const std::string& gateway, std::uint16_t port,
                           std::chrono::milliseconds bound) {
  GatewayLookup lookup;
  const std::optional<Quad> quad = QuadOf(gateway);
  // Text that is no IPv4 address leaves the lookup at its default kind, NoGateway, and nothing is
  // sent.
  if (!quad) return lookup;
  lookup.gateway = gateway;
  lookup.protocol = natpmp::kName;
  // Set before asking, so that every outcome without an answer returns as Silent with the gateway
  // and protocol already filled in.
  lookup.kind = GatewayLookup::Kind::Silent;
  const natpmp::Asked asked = natpmp::AskExternalAddress(*quad, port, bound);
  if (asked.kind != natpmp::Asked::Kind::Answered) return lookup;
  if (asked.reply.result == natpmp::kSuccess) {
    lookup.kind = GatewayLookup::Kind::Answered;
    lookup.address = route::DottedQuad(asked.reply.address);
    return lookup;
  }
  // Network failure is what a gateway answers while it has no public address of its own, as
  // miniupnpd does whenever its outside address is private or shared.
  lookup.kind = asked.reply.result == natpmp::kNetworkFailure ? GatewayLookup::Kind::NoPublicAddress
                                                              : GatewayLookup::Kind::Failure;
  lookup.reason = natpmp::ResultText(asked.reply.result);
  return lookup;
}

GatewayLookup AskGateway() {
  const std::optional<route::Gateway> gateway = route::DefaultGateway();
  if (!gateway) return {};
  return AskGatewayAt(route::DottedQuad(gateway->address), natpmp::kServerPort, kGatewayBound);
}

bool IsPublicIPv4(std::string_view address) {
  const std::optional<Quad> quad = QuadOf(address);
  return quad && !Within(*quad, kShared) && !InAny(*quad, kPrivate) && !InAny(*quad, kReserved);
}

Network Classify(const GatewayLookup& gateway, std::string_view echo,
                 const std::vector<std::string>& own) {
  // The echo services' address takes precedence; the gateway's own answer stands in only when
  // there is none.
  const std::string_view seen = !echo.empty() ? echo
                                              : (gateway.kind == GatewayLookup::Kind::Answered
                                                     ? std::string_view(gateway.address)
                                                     : std::string_view());
  // Tested before the gateway's kind, so a host that holds the public address is Direct even when
  // its gateway is silent. The comparison is of text, so both sides must be spelled alike.
  if (!seen.empty() && std::find(own.begin(), own.end(), seen) != own.end()) {
    return Network::Direct;
  }
  if (gateway.kind == GatewayLookup::Kind::NoPublicAddress) return Network::NoPublicAddress;
  if (gateway.kind != GatewayLookup::Kind::Answered) return Network::Unknown;
  const std::optional<Quad> quad = QuadOf(gateway.address);
  if (!quad) return Network::Unknown;
  if (Within(*quad, kShared)) return Network::CarrierGradeNat;
  if (InAny(*quad, kPrivate)) return Network::DoubleNat;
  if (!IsPublicIPv4(gateway.address)) return Network::Unknown;
  // An empty echo gives nothing to compare, and a public gateway address then counts as OneNat.
  if (!echo.empty() && echo != gateway.address) return Network::Upstream;
  return Network::OneNat;
}

std::vector<std::string> OwnIPv4Addresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  // On failure the list is empty, and Classify then cannot find Direct.
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface entry may have no address, so the pointer is tested before its family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    Quad quad{};
    std::memcpy(quad.data(), &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                quad.size());
    addresses.push_back(route::DottedQuad(quad));
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace dynamicdns::ip
