#include "business/dns/dns.h"

#include <chrono>
#include <utility>

#include "business/dns/md5.h"
#include "business/dns/token.h"
#include "config/config.h"
#include "net/client.h"
#include "options/client.h"
#include "options/options.h"
#include "platform/http/retry_after.h"

namespace dynamicdns::dns {
namespace {

constexpr std::string_view kRegisterPath = "/register";
constexpr std::string_view kJsonContentType = "Content-Type: application/json";
// The most of a reply that is echoed; the rest is read and dropped, so that a runaway reply
// cannot flood standard output (and the journal behind it).
constexpr std::size_t kMaxEcho = 1024 * 1024;

std::int64_t SecondsSinceEpoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

bool IsSuccess(long http_status) { return http_status >= 200 && http_status <= 299; }

Result Judge(const http::Outcome& outcome) {
  Result result;
  // A reply whose body was cut short was still echoed as far as it was read.
  result.echoed = outcome.answered || outcome.cut_short;
  if (!outcome.answered) {
    result.ending = Result::Ending::Failed;
    result.error = outcome.error;
    return result;
  }
  result.http_status = outcome.status;
  result.ending = IsSuccess(outcome.status) ? Result::Ending::Accepted : Result::Ending::Rejected;
  if (const auto wait =
          http::RequestedWait(outcome.status, outcome.retry_after, SecondsSinceEpoch())) {
    result.busy_until = std::chrono::steady_clock::now() + *wait;
  }
  return result;
}

}  // namespace

Result UpdatePowerDNSWith(model::Record record, const Service& service, std::int64_t now,
                          const Echo& echo) {
  record.Ts = now;
  record.Token = Md5Value(TokenInput(service.tag, record));

  http::Request request;
  request.method = "POST";
  request.url = service.base_url + std::string(kRegisterPath);
  request.body = model::EncodeRecord(record);
  request.headers.emplace_back(kJsonContentType);

  // The sink gets at most kMaxEcho bytes; the rest of a runaway reply is read and dropped.
  std::size_t echoed = 0;
  const http::BodySink capped = [&echoed, &echo](std::string_view piece) {
    piece = piece.substr(0, kMaxEcho - echoed);
    echoed += piece.size();
    if (!piece.empty()) echo(piece);
    return true;
  };
  return Judge(net::PerformHttp(request, capped, service.client));
}

Result UpdatePowerDNS(model::Record record, const Echo& echo) {
  const Service service{config::GetString("server.baseUrl"), std::string(options::kTokenTag),
                        options::ClientSettings()};
  return UpdatePowerDNSWith(std::move(record), service, SecondsSinceEpoch(), echo);
}

}  // namespace dynamicdns::dns
