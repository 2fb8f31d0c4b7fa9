#include "business/dns/dns.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "business/dns/token.h"
#include "config/config.h"
#include "options/options.h"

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

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

Result Judge(const http::Outcome& outcome) {
  if (!outcome.answered) return {false, "registration failed: " + outcome.error};
  if (!IsSuccess(outcome.status)) {
    return {false, "registration rejected: HTTP " + std::to_string(outcome.status)};
  }
  return {true, {}};
}

}  // namespace

Result RegisterWith(model::Record record, const Service& service, std::int64_t now) {
  record.Ts = now;
  record.Token = Md5Value(TokenInput(service.tag, record));

  http::Request request;
  request.method = "POST";
  request.url = service.base_url + std::string(kRegisterPath);
  request.body = model::EncodeRecord(record);
  request.headers.emplace_back(kJsonContentType);

  // The reply goes to standard output piece by piece, so a large one is never held whole.
  std::size_t echoed = 0;
  const http::Outcome outcome = http::Perform(
      request,
      [&echoed](std::string_view piece) {
        piece = piece.substr(0, kMaxEcho - echoed);
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        echoed += piece.size();
      },
      service.limits);
  // A reply whose body was cut short is echoed as far as it was read, even when that is nothing.
  if (outcome.answered || outcome.cut_short) {
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return Judge(outcome);
}

Result Register(model::Record record) {
  const Service service{config::GetString("server.baseUrl"), std::string(options::kTokenTag), {}};
  return RegisterWith(std::move(record), service, SecondsSinceEpoch());
}

bool UpdatePowerDNS(model::Record record) { return Register(std::move(record)).accepted; }

}  // namespace dynamicdns::dns
