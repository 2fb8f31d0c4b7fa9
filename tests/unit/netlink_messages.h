// Hand-built rtnetlink messages and addresses for the tests of the address events: the bytes the
// kernel would send, built field by field.
#pragma once

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace dynamicdns::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline std::array<std::uint8_t, 16> IPv6Array(const char* text) {
  std::array<std::uint8_t, 16> bytes{};
  ::inet_pton(AF_INET6, text, bytes.data());
  return bytes;
}

inline std::array<std::uint8_t, 16> IPv4Array(const char* text) {
  std::array<std::uint8_t, 16> bytes{};
  ::inet_pton(AF_INET, text, bytes.data());
  return bytes;
}

inline Bytes IPv6(const char* text) {
  const auto bytes = IPv6Array(text);
  return Bytes(bytes.begin(), bytes.end());
}

inline Bytes IPv4(const char* text) {
  const auto bytes = IPv4Array(text);
  return Bytes(bytes.begin(), bytes.begin() + 4);
}

// Appends by resizing and copying: GCC 12 warns falsely about vector::insert of a byte range.
inline void Append(Bytes& bytes, const void* data, std::size_t size) {
  const std::size_t at = bytes.size();
  bytes.resize(at + size);
  if (size != 0) std::memcpy(bytes.data() + at, data, size);
}

inline void Append(Bytes& bytes, const Bytes& more) { Append(bytes, more.data(), more.size()); }

inline void Pad(Bytes& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// One attribute: its header, its data and the padding to the next four-byte boundary.
inline Bytes Attribute(std::uint16_t type, const void* data, std::size_t size) {
  rtattr header{};
  header.rta_len = static_cast<std::uint16_t>(sizeof header + size);
  header.rta_type = type;
  Bytes bytes;
  Append(bytes, &header, sizeof header);
  Append(bytes, data, size);
  Pad(bytes);
  return bytes;
}

inline Bytes Attribute(std::uint16_t type, const Bytes& data) {
  return Attribute(type, data.data(), data.size());
}

// A message header for a body of `body` bytes.
inline Bytes Header(std::uint16_t type, std::size_t body) {
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(sizeof header + body);
  header.nlmsg_type = type;
  Bytes bytes;
  Append(bytes, &header, sizeof header);
  return bytes;
}

// A whole address message (or another type with the same body) with its attributes.
inline Bytes MessageOf(std::uint16_t type, std::uint8_t family, std::uint8_t prefixlen,
                       std::uint8_t flags, std::uint8_t scope, std::uint32_t ifindex,
                       std::initializer_list<Bytes> attributes) {
  ifaddrmsg address{};
  address.ifa_family = family;
  address.ifa_prefixlen = prefixlen;
  address.ifa_flags = flags;
  address.ifa_scope = scope;
  address.ifa_index = ifindex;
  Bytes body;
  Append(body, &address, sizeof address);
  for (const Bytes& attribute : attributes) Append(body, attribute);
  Bytes message = Header(type, body.size());
  Append(message, body);
  return message;
}

// Messages one after the other, each starting on a four-byte boundary, as in one datagram.
inline Bytes Datagram(const std::vector<Bytes>& messages) {
  Bytes bytes;
  for (const Bytes& message : messages) {
    Append(bytes, message);
    Pad(bytes);
  }
  return bytes;
}

}  // namespace dynamicdns::testing_support
