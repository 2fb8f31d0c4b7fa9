// The network module's side of the interface: its one exported symbol and the C wrappers around
// the HTTP client and OpenSSL's MD5. Built only into the module, never into the program.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/abi.h"
#include "platform/http/http.h"
#include "platform/http/proxy.h"

namespace dynamicdns::net {
namespace {

// Copies by length, so the bytes need no terminating zero. An empty text may carry a null pointer,
// as a default string_view does, and its pointer is not used.
std::string Text(const dynamicdns_net_text& text) {
  return text.size == 0 ? std::string() : std::string(text.data, text.size);
}

// The result goes back by three routes: body pieces through sink while the transfer runs, the two
// texts through their callbacks, and the plain numbers in *out. As the function is noexcept, an
// exception that got past the catch would end the process.
void Perform(const dynamicdns_net_request* in, dynamicdns_net_sink sink, void* sink_context,
             dynamicdns_net_bytes retry_after, void* retry_after_context,
             dynamicdns_net_bytes error, void* error_context,
             dynamicdns_net_outcome* out) noexcept {
  *out = {};
  try {
    http::Request request;
    request.method = Text(in->method);
    request.url = Text(in->url);
    request.body = Text(in->body);
    request.ipv4_only = in->ipv4_only != 0;
    // With no headers the array pointer may be null; a count of 0 keeps it from being read.
    for (std::size_t i = 0; i < in->header_count; ++i) {
      request.headers.push_back(Text(in->headers[i]));
    }
    http::Limits limits;
    limits.connect = std::chrono::milliseconds(in->connect_ms);
    limits.handshake = std::chrono::milliseconds(in->handshake_ms);
    limits.total = std::chrono::milliseconds(in->total_ms);
    limits.max_requests = in->max_requests;
    limits.ca_file = Text(in->ca_file);
    limits.user_agent = Text(in->user_agent);
    const http::ProxyEnvironment proxies{Text(in->http_proxy), Text(in->https_proxy),
                                         Text(in->no_proxy)};
    const http::Outcome outcome = http::Perform(
        request,
        [&](std::string_view piece) {
          // Nonzero: the program's sink refused the rest.
          return sink(sink_context, piece.data(), piece.size()) == 0;
        },
        limits, proxies);
    out->answered = outcome.answered ? 1 : 0;
    out->status = outcome.status;
    out->cut_short = outcome.cut_short ? 1 : 0;
    // The text belongs to outcome, which is gone once this block ends, so the callback has to copy
    // the bytes before it returns.
    if (!outcome.retry_after.empty()) {
      retry_after(retry_after_context, outcome.retry_after.data(), outcome.retry_after.size());
    }
    if (!outcome.error.empty()) error(error_context, outcome.error.data(), outcome.error.size());
  } catch (...) {
    // Only memory can run out here; no C++ exception may cross into the program.
    *out = {};
    // A constant needs no allocation, so the message can be passed on even with memory exhausted.
    constexpr std::string_view kOutOfMemory = "out of memory";
    error(error_context, kOutOfMemory.data(), kOutOfMemory.size());
  }
}

// Returns 1 with digest filled, or 0 with digest untouched.
int Md5(const char* data, std::size_t size, unsigned char digest[16]) noexcept {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  // OpenSSL writes into a buffer that fits its largest digest; the caller's 16 bytes are filled
  // only after the length has proved to be 16.
  unsigned char full[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data, size) != 1 ||
      EVP_DigestFinal_ex(context.get(), full, &length) != 1 || length != 16) {
    return 0;
  }
  for (unsigned int i = 0; i < 16; ++i) digest[i] = full[i];
  return 1;
}

// The loader compares version and size before it uses either function pointer.
constexpr dynamicdns_net_v1 kModule{DYNAMICDNS_NET_VERSION, sizeof(dynamicdns_net_v1), &Perform,
                                    &Md5};

}  // namespace
}  // namespace dynamicdns::net

// C linkage keeps the name unmangled and default visibility exports it, so that dlsym can find it.
extern "C" __attribute__((visibility("default"))) const dynamicdns_net_v1* dynamicdns_net_module() {
  return &dynamicdns::net::kModule;
}
