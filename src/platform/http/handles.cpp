#include "platform/http/handles.h"

#include <openssl/crypto.h>

namespace dynamicdns::http {
namespace {

// libcurl's global state and the share handle through which every request of the process pools
// its connections. The program runs one request at a time, so the share needs no locks.
struct Shared {
  bool ready = false;
  CURLSH* share = nullptr;

  Shared() {
    // OpenSSL would otherwise free its every table at exit, work that ending the process does
    // anyway; the flag only takes effect before libcurl initialises OpenSSL.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    ready = true;
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
    if (ready) curl_global_cleanup();
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

Shared& TheShared() {
  static Shared shared;
  return shared;
}

}  // namespace

EasyHandle NewEasyHandle() {
  Shared& shared = TheShared();
  if (!shared.ready) return nullptr;
  EasyHandle easy(curl_easy_init());
  if (easy && shared.share != nullptr) curl_easy_setopt(easy.get(), CURLOPT_SHARE, shared.share);
  return easy;
}

HeaderList MakeHeaderList(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return nullptr;
    list.release();
    list.reset(grown);
  }
  return list;
}

}  // namespace dynamicdns::http
