// Owning wrappers for libcurl handles, and the process-wide state every request shares.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace dynamicdns::http {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// A new easy handle attached to the process's shared connection pool, DNS cache and TLS
// sessions (libcurl is initialised on first use); null when libcurl cannot give one.
EasyHandle NewEasyHandle();

// A header list holding lines, in order; null when lines is empty or memory runs out.
HeaderList MakeHeaderList(const std::vector<std::string>& lines);

}  // namespace dynamicdns::http
