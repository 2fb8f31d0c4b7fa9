// Baseline: a C++ program that links libcurl and only initialises and releases it.
#include <curl/curl.h>

int main() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  curl_global_cleanup();
  return 0;
}
