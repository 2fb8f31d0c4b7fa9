// Md5Value through the network module's digest (OpenSSL), so the program links no crypto library.
#include "business/dns/md5.h"

#include "net/module.h"
#include "platform/text/text.h"

namespace dynamicdns::dns {

std::string Md5Value(std::string_view text) {
  const net::Loaded& loaded = net::Load();
  unsigned char digest[16];
  if (loaded.module == nullptr || loaded.module->md5(text.data(), text.size(), digest) == 0) {
    return {};
  }
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (const unsigned char byte : digest) text::AppendHex(hex, byte, 2);
  return hex;
}

}  // namespace dynamicdns::dns
