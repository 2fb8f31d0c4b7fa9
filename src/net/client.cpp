#include "net/client.h"

#include <string>
#include <string_view>
#include <vector>

#include "net/module.h"
#include "platform/text/credentials.h"

namespace dynamicdns::net {
namespace {

using http::BodySink;

dynamicdns_net_text Text(std::string_view text) { return {text.data(), text.size()}; }

// The callbacks the module calls; they catch everything, as nothing may unwind through it. A
// sink that refuses the rest (it returns false, or no memory is left) stops the transfer.
int ToSink(void* context, const char* data, std::size_t size) {
  try {
    return (*static_cast<const BodySink*>(context))(std::string_view(data, size)) ? 0 : 1;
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

http::Outcome PerformHttpWithProxies(const http::Request& request, const BodySink& sink,
                                     const http::Limits& limits,
                                     const http::ProxyEnvironment& proxies) {
  http::Outcome outcome;
  const Loaded& loaded = Load();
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

http::Outcome PerformHttp(const http::Request& request, const BodySink& sink,
                          const http::Limits& limits) {
  return PerformHttpWithProxies(request, sink, limits, http::ProcessProxyEnvironment());
}

}  // namespace dynamicdns::net
