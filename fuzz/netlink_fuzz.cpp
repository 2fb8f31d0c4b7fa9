// rtnetlink datagrams as the address events and the list of addresses bring them: decoding keeps
// to the datagram's bytes, a datagram cut short gives the addresses of the messages it still
// holds whole, and the event filter takes any decoded address into its bounded book.
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.h"
#include "cmd/daemon/event_filter.h"
#include "platform/netlink/netlink.h"

using namespace dynamicdns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const netlink::Decoded decoded = netlink::DecodeAddressMessages(bytes);
  for (const netlink::AddressMessage& message : decoded.addresses) {
    FUZZ_CHECK(message.family == AF_INET || message.family == AF_INET6);
  }
  const netlink::Decoded cut = netlink::DecodeAddressMessages(bytes.first(size / 2));
  FUZZ_CHECK(cut.addresses.size() <= decoded.addresses.size());
  FUZZ_CHECK(std::equal(cut.addresses.begin(), cut.addresses.end(), decoded.addresses.begin()));

  cmd::AddressBook book;
  const cmd::Watched watched{
      .ipv4 = true,
      .ipv6 = true,
      .ipv6_ifindex = decoded.addresses.empty() ? 0 : decoded.addresses.front().ifindex};
  for (int round = 0; round < 2; ++round) {
    for (const netlink::AddressMessage& message : decoded.addresses) {
      cmd::TakeInAddressEvent(book, message, [&watched] { return watched; });
    }
  }
  FUZZ_CHECK(book.known.size() <= cmd::kMostKnown);
  return 0;
}
