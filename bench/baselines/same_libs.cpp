// Baseline: a C++ program linked against the same libraries as dynamicdns (libcurl, yaml-cpp,
// libcrypto, libstdc++) that does nothing with them. The addresses taken below keep the linker
// from dropping a library; nothing is called.
#include <curl/curl.h>
#include <openssl/evp.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>

int main(int argc, char**) {
  void* const used[] = {
      reinterpret_cast<void*>(&curl_version), reinterpret_cast<void*>(&EVP_MD_CTX_new),
      reinterpret_cast<void*>(static_cast<YAML::Node (*)(const char*)>(&YAML::Load))};
  if (argc > 99) std::printf("%p %p %p\n", used[0], used[1], used[2]);
  return 0;
}
