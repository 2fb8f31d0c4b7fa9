#include "tools/ip/address.h"

#include <cstddef>

#include "platform/text/text.h"

namespace dynamicdns::ip {
namespace {

// Reads one number of the quad at text[pos], moving pos past it.
bool TakeOctet(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && text::IsDigit(text[pos]) && pos - start < 3) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  const std::size_t digits = pos - start;
  if (digits == 0 || value > 255) return false;
  // "010" reads as octal to some parsers and as decimal to others: not one address.
  if (digits > 1 && text[start] == '0') return false;
  return pos == text.size() || !text::IsDigit(text[pos]);
}

}  // namespace

bool IsIPv4(std::string_view text) {
  std::size_t pos = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    if (!TakeOctet(text, pos)) return false;
  }
  return pos == text.size();
}

}  // namespace dynamicdns::ip
