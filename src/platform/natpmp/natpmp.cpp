/*
 * Converts between the bytes of a NAT-PMP address answer and a Reply, and recognises a PCP
 * announcement. Both checks look at the length before any byte, then at version and opcode, so a
 * datagram can be tried against each in turn. Numbers are big-endian on the wire.
 */
#include "platform/natpmp/natpmp.h"

#include <algorithm>

namespace dynamicdns::natpmp {
namespace {

constexpr std::uint8_t kVersion = 0;
constexpr std::uint8_t kAddressAnswer = 128;
constexpr std::size_t kAnswerSize = 12;
constexpr std::size_t kFailureSize = 8;

// A PCP response header: version, the response bit and the opcode, a reserved byte, the result,
// then the lifetime, the epoch and 12 reserved bytes. ANNOUNCE (opcode 0) has nothing after it.
constexpr std::uint8_t kPcpVersion = 2;
constexpr std::uint8_t kPcpAnnounceResponse = 0x80;
constexpr std::uint8_t kPcpSuccess = 0;
constexpr std::size_t kPcpHeaderSize = 24;

std::uint32_t Big32(std::span<const std::uint8_t> bytes) {
  // Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would
  // overflow a signed int. Needs at least four bytes.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace

std::string ResultText(std::uint16_t result) { return "result " + std::to_string(result); }

std::optional<Reply> DecodeAddressReply(std::span<const std::uint8_t> bytes) {
  // Either size covers the eight bytes read below without a further check.
  if (bytes.size() != kAnswerSize && bytes.size() != kFailureSize) return std::nullopt;
  if (bytes[0] != kVersion || bytes[1] != kAddressAnswer) return std::nullopt;
  Reply reply;
  reply.result = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  reply.epoch = Big32(bytes.subspan(4, 4));
  // A failure leaves here with its address still zero, even when 12 bytes came.
  if (reply.result != kSuccess) return reply;
  // A success of 8 bytes carries no address, so it is refused.
  if (bytes.size() != kAnswerSize) return std::nullopt;
  std::copy_n(bytes.begin() + 8, 4, reply.address.begin());
  return reply;
}

std::array<std::uint8_t, 12> EncodeAddressReply(const Reply& reply) {
  std::array<std::uint8_t, 12> bytes{kVersion, kAddressAnswer};
  bytes[2] = static_cast<std::uint8_t>(reply.result >> 8);
  bytes[3] = static_cast<std::uint8_t>(reply.result);
  for (int i = 0; i < 4; ++i) {
    // The shift runs 24, 16, 8, 0: the highest byte goes to bytes[4], the lowest to bytes[7].
    bytes[4 + i] = static_cast<std::uint8_t>(reply.epoch >> (24 - 8 * i));
  }
  std::copy(reply.address.begin(), reply.address.end(), bytes.begin() + 8);
  return bytes;
}

bool IsPcpAnnounce(std::span<const std::uint8_t> bytes) {
  return bytes.size() == kPcpHeaderSize && bytes[0] == kPcpVersion &&
         bytes[1] == kPcpAnnounceResponse && bytes[3] == kPcpSuccess;
}

}  // namespace dynamicdns::natpmp
