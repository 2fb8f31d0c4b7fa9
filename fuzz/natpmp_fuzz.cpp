// NAT-PMP datagrams from the link (answers and announcements): one is taken only when it is 8 or
// 12 bytes of version 0 and opcode 128, a success only with its address, and an answer taken
// encodes back to the bytes it came from (but for a failure's address field, which is ignored).
// A PCP announcement is taken only as the 24 bytes of a successful ANNOUNCE response.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "check.h"
#include "platform/natpmp/natpmp.h"

using namespace dynamicdns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (natpmp::IsPcpAnnounce(bytes)) {
    FUZZ_CHECK(size == 24 && bytes[0] == 2 && bytes[1] == 0x80 && bytes[3] == 0);
  }
  const std::optional<natpmp::Reply> reply = natpmp::DecodeAddressReply(bytes);
  if (!reply) return 0;
  FUZZ_CHECK(size == 12 || (size == 8 && reply->result != natpmp::kSuccess));
  FUZZ_CHECK(bytes[0] == 0 && bytes[1] == 128);
  const auto encoded = natpmp::EncodeAddressReply(*reply);
  FUZZ_CHECK(std::equal(encoded.begin(), encoded.begin() + 8, bytes.begin()));
  if (reply->result == natpmp::kSuccess) {
    FUZZ_CHECK(std::equal(encoded.begin() + 8, encoded.end(), bytes.begin() + 8));
  } else {
    FUZZ_CHECK((reply->address == std::array<std::uint8_t, 4>{}));
  }
  FUZZ_CHECK(natpmp::DecodeAddressReply(encoded) == reply);
  return 0;
}
