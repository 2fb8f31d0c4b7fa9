// Baseline: a C++ program that links libcurl and makes one HTTPS GET, verifying the server
// against the given trusted roots only, and throws the reply away. The roots are a PEM file,
// read whole, or a directory of roots named by subject hash (the OpenSSL flavour reads only the
// root it needs from there; the GnuTLS flavour reads them all).
//
// Usage: curl_get <url> <ca-file-or-directory> [hold]
// With "hold", prints "done" after the request and then waits on standard input (up to an
// hour), so that its resident memory can be read while it idles.
#include <curl/curl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

bool is_directory(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool get(const char* url, const char* roots) {
  CURL* const easy = curl_easy_init();
  if (easy == nullptr) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url);
  if (is_directory(roots)) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, roots);
  } else {
    curl_easy_setopt(easy, CURLOPT_CAINFO, roots);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  return code == CURLE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: curl_get <url> <ca-file-or-directory> [hold]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const bool ok = get(argv[1], argv[2]);
  if (argc > 3 && std::strcmp(argv[3], "hold") == 0) {
    std::printf("done\n");
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    poll(&input, 1, 3600 * 1000);
  }
  curl_global_cleanup();
  return ok ? 0 : 1;
}
