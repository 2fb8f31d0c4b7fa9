// Output of `ip -json a`: the input is an interface name, a line break, and the utility's
// output. The selected address is always one the output lists for that interface as a global
// inet6 entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "tools/debian/debian.h"

using namespace dynamicdns;

namespace {

bool Listed(const debian::InterfaceInfo& interfaces, const std::string& name,
            const std::string& address) {
  for (const debian::Interface& interface : interfaces) {
    if (interface.Ifname != name) continue;
    for (const debian::AddrInfo& entry : interface.AddrInfo) {
      if (entry.Family == "inet6" && entry.Scope == "global" && entry.Mngtmpaddr &&
          entry.Local == address) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [name_text, output] = fuzz::SplitOnce(fuzz::Text(data, size), '\n');
  const std::string name(name_text);
  const debian::InterfaceInfo interfaces = debian::DecodeInterfaceInfo(output);
  const std::string address = debian::SelectIPv6(output, name);
  FUZZ_CHECK(address.empty() || Listed(interfaces, name, address));
  return 0;
}
