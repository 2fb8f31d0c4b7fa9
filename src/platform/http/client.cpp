// Perform on the program's side: hands the request across to the network module (loaded on
// first use) and the reply back to the caller's sink. The redirect loop and libcurl live in the
// module (http.cpp, exchange.cpp).
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/proxy.h"
#include "platform/net/module.h"
#include "platform/text/credentials.h"

namespace dynamicdns::http {
namespace {

dynamicdns_net_text Text(std::string_view text) { return {text.data(), text.size()}; }

// The callbacks the module calls; they catch everything, as nothing may unwind through it. A
// sink that refuses the rest (StopReading, or no memory left) stops the transfer.
int ToSink(void* context, const char* data, std::size_t size) {
  try {
    (*static_cast<const BodySink*>(context))(std::string_view(data, size));
    return 0;
  } catch (...) {
    return 1;
  }
}

void ToText(void* context, const char* data, std::size_t size) {
  try {
    static_cast<std::string*>(context)->append(data, size);
  } catch (...) {
  }
}

}  // namespace

Outcome PerformWithProxies(const Request& request, const BodySink& sink, const Limits& limits,
                           const ProxyEnvironment& proxies) {
  Outcome outcome;
  const net::Loaded& loaded = net::Load();
  if (loaded.module == nullptr) {
    outcome.error = loaded.error;
    return outcome;
  }
  std::vector<dynamicdns_net_text> headers;
  headers.reserve(request.headers.size());
  for (const auto& line : request.headers) headers.push_back(Text(line));
  const dynamicdns_net_request in{
      .method = Text(request.method),
      .url = Text(request.url),
      .body = Text(request.body),
      .headers = headers.data(),
      .header_count = headers.size(),
      .connect_ms = static_cast<long>(limits.connect.count()),
      .handshake_ms = static_cast<long>(limits.handshake.count()),
      .total_ms = static_cast<long>(limits.total.count()),
      .max_requests = limits.max_requests,
      .ca_file = Text(limits.ca_file),
      .user_agent = Text(limits.user_agent),
      .http_proxy = Text(proxies.http_proxy),
      .https_proxy = Text(proxies.https_proxy),
      .no_proxy = Text(proxies.no_proxy),
      .ipv4_only = request.ipv4_only ? 1 : 0,
  };
  dynamicdns_net_outcome out{};
  loaded.module->perform(&in, &ToSink, const_cast<BodySink*>(&sink), &ToText, &outcome.retry_after,
                         &ToText, &outcome.error, &out);
  // The error may quote a URL whole, a proxy's with its password; it leaves here without the
  // user information, whatever it is shown on later (the log, the service manager's status).
  outcome.error = text::WithoutCredentials(outcome.error);
  outcome.answered = out.answered != 0;
  outcome.status = out.status;
  outcome.cut_short = out.cut_short != 0;
  return outcome;
}

Outcome Perform(const Request& request, const BodySink& sink, const Limits& limits) {
  return PerformWithProxies(request, sink, limits, ProcessProxyEnvironment());
}

}  // namespace dynamicdns::http
