// Md5Value through OpenSSL's EVP digest interface.
#include "business/dns/md5.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/text/text.h"

namespace dynamicdns::dns {

std::string Md5Value(std::string_view text) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return {};
  }
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) text::AppendHex(hex, digest[i], 2);
  return hex;
}

}  // namespace dynamicdns::dns
