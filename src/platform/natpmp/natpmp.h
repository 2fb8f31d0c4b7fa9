// NAT-PMP (RFC 6886) messages about a gateway's external address: the request (opcode 0), and
// the reply that answers it, which the gateway also multicasts unasked when its address changes.
// Nothing else of the protocol: no mapping is ever asked for. And the one PCP (RFC 6887) message
// heard on the same port: the ANNOUNCE a gateway multicasts when it starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dynamicdns::natpmp {

// The protocol's name, as a log line gives it.
inline constexpr std::string_view kName = "NAT-PMP";

// The gateway's port for requests, and the port its announcements go to on 224.0.0.1.
inline constexpr std::uint16_t kServerPort = 5351;
inline constexpr std::uint16_t kAnnouncePort = 5350;

// The all-hosts group the announcements are sent to, in network order.
inline constexpr std::array<std::uint8_t, 4> kAnnounceGroup{224, 0, 0, 1};

// Version 0, opcode 0: what is my external address? The request creates nothing on the gateway.
inline constexpr std::array<std::uint8_t, 2> kAddressRequest{0, 0};

// Result codes of RFC 6886 section 3.5 that the program names.
inline constexpr std::uint16_t kSuccess = 0;
inline constexpr std::uint16_t kNetworkFailure = 3;

// A result code in words for a log line: "result 3".
std::string ResultText(std::uint16_t result);

// A well-formed answer to the address request.
struct Reply {
  std::uint16_t result = kSuccess;
  std::uint32_t epoch = 0;  // seconds since the gateway's mapping table began
  // The external address, in network order; all zero unless `result` is kSuccess.
  std::array<std::uint8_t, 4> address{};

  bool operator==(const Reply&) const = default;
};

// The answer `bytes` hold, or nothing when they are not one: version 0, opcode 128, and 12 bytes
// long (8 are enough for a failure, whose address field RFC 6886 lets a gateway leave out). A
// failure's address field is ignored, as the RFC asks.
std::optional<Reply> DecodeAddressReply(std::span<const std::uint8_t> bytes);

// The 12 bytes of an answer, as a gateway sends it (for stand-ins and round trips).
std::array<std::uint8_t, 12> EncodeAddressReply(const Reply& reply);

// Whether `bytes` are a PCP ANNOUNCE of success, as a gateway that speaks PCP multicasts when it
// starts (its mappings, and maybe its external address, are new): exactly the 24 bytes of a
// response header, version 2, the response bit with opcode 0, result 0. The lifetime, the epoch
// and the reserved fields are not read; the message carries no address.
bool IsPcpAnnounce(std::span<const std::uint8_t> bytes);

}  // namespace dynamicdns::natpmp
