// Output of `ip -json a`: the input is an interface name, a line break, and the utility's
// output. The address picked as the output is read piece by piece is the one picked from the
// interfaces decoded from the whole of it, or the pick says it is too long.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "tools/debian/debian.h"

using namespace dynamicdns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [name_text, output] = fuzz::SplitOnce(fuzz::Text(data, size), '\n');
  const std::string name(name_text);
  const debian::InterfaceInfo interfaces = debian::DecodeInterfaceInfo(output);
  const debian::AddrInfo* picked = debian::PickIPv6(interfaces, name);
  const std::string want = picked != nullptr ? picked->Local : std::string();
  const bool too_long = want.size() > debian::kMaxAddress;

  const debian::Selection whole = debian::SelectIPv6(output, name);
  FUZZ_CHECK(whole.too_long == too_long);
  FUZZ_CHECK(whole.address == (too_long ? std::string() : want));

  // The same output in pieces of a few bytes, as a pipe might hand it over.
  debian::IPv6Selector selector(name);
  for (std::size_t at = 0; at < output.size(); at += 1 + at % 7) {
    selector.Feed(output.substr(at, 1 + at % 7));
  }
  const debian::Selection pieces = selector.Finish();
  FUZZ_CHECK(pieces.too_long == whole.too_long && pieces.address == whole.address);
  return 0;
}
