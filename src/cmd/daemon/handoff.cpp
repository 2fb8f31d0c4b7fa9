#include "cmd/daemon/handoff.h"

#include <limits>
#include <type_traits>

#include "platform/text/text.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;
using Moment = std::optional<Clock::time_point>;

// More echo services than a chain of them could hold: a count above it is not an outcome.
constexpr long long kMostEchoServices = 64;

// Whether a number read back names one of the enumerators. A switch without a default: the
// build stops (-Werror=switch) when an enumerator is added and not listed here.
bool Known(StatusLine line) {
  switch (line) {
    case StatusLine::None:
    case StatusLine::NoInterface:
    case StatusLine::NoName:
    case StatusLine::NoDomain:
    case StatusLine::NoAddress:
    case StatusLine::Unchanged:
      return true;
  }
  return false;
}

bool Known(dns::Result::Ending ending) {
  switch (ending) {
    case dns::Result::Ending::Accepted:
    case dns::Result::Ending::Rejected:
    case dns::Result::Ending::Failed:
      return true;
  }
  return false;
}

bool Known(ip::Network network) {
  switch (network) {
    case ip::Network::None:
    case ip::Network::Unknown:
    case ip::Network::Direct:
    case ip::Network::OneNat:
    case ip::Network::CarrierGradeNat:
    case ip::Network::DoubleNat:
    case ip::Network::Upstream:
    case ip::Network::NoPublicAddress:
      return true;
  }
  return false;
}

// Calls each(field) for every field of the outcome, in the order of their declaration. The
// binding names them all, so a field added to RunOutcome stops this from compiling until it is
// named here and so carried across.
template <typename Outcome, typename Each>
void ForEachField(Outcome& outcome, Each&& each) {
  auto& [line, ipv4, ipv6, ipv4_lookup_failed, ipv6_lookup_failed, ipv4_failure, ipv6_failure, sent,
         reply, http_status, failure, saved, fatal, lost, registration_busy_until, echo_busy_until,
         network, network_detail] = outcome;
  each(line);
  each(ipv4);
  each(ipv6);
  each(ipv4_lookup_failed);
  each(ipv6_lookup_failed);
  each(ipv4_failure);
  each(ipv6_failure);
  each(sent);
  each(reply);
  each(http_status);
  each(failure);
  each(saved);
  each(fatal);
  each(lost);
  each(registration_busy_until);
  each(echo_busy_until);
  each(network);
  each(network_detail);
}

void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Texts as they are, flags as 0 or 1, numbers and enumerators in decimal; each with its length.
struct Writer {
  std::string& out;

  void operator()(const std::string& text) const { Put(out, text); }
  void operator()(bool flag) const { Put(out, flag ? "1" : "0"); }
  void operator()(long number) const { Put(out, std::to_string(number)); }
  // A moment as its count of clock ticks; none as an empty field.
  void operator()(const Moment& moment) const {
    Put(out, moment ? std::to_string(moment->time_since_epoch().count()) : std::string());
  }
  void operator()(const std::vector<Moment>& moments) const {
    Put(out, std::to_string(moments.size()));
    for (const Moment& moment : moments) (*this)(moment);
  }
  template <typename Enum>
  requires std::is_enum_v<Enum>
  void operator()(Enum value) const {
    Put(out, std::to_string(static_cast<std::underlying_type_t<Enum>>(value)));
  }
};

// Reads the fields back in the order they were put; any fault sticks.
struct Reader {
  std::string_view rest;
  bool ok = true;

  std::string_view Field() {
    const std::size_t colon = rest.find(':');
    std::size_t size = 0;
    if (!ok || colon == std::string_view::npos ||
        !text::ParseDecimal(rest.substr(0, colon), size) || size > rest.size() - colon - 1) {
      ok = false;
      return {};
    }
    const std::string_view field = rest.substr(colon + 1, size);
    rest.remove_prefix(colon + 1 + size);
    return field;
  }

  template <typename Number>
  Number Decimal(Number low, Number high) {
    Number value{};
    if (!text::ParseDecimal(Field(), value) || !ok || value < low || value > high) {
      ok = false;
      return low;
    }
    return value;
  }

  void operator()(std::string& text) { text = Field(); }
  void operator()(bool& flag) { flag = Decimal(0, 1) == 1; }
  void operator()(long& number) {
    number = Decimal(std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
  }
  void operator()(Moment& moment) {
    if (ok && rest.starts_with("0:")) {
      rest.remove_prefix(2);
      moment.reset();
      return;
    }
    using Count = Clock::duration::rep;
    moment = Clock::time_point(Clock::duration(
        Decimal(std::numeric_limits<Count>::min(), std::numeric_limits<Count>::max())));
  }
  void operator()(std::vector<Moment>& moments) {
    const long long count = Decimal(0LL, kMostEchoServices);
    moments.clear();
    for (long long i = 0; ok && i < count; ++i) (*this)(moments.emplace_back());
  }
  template <typename Enum>
  requires std::is_enum_v<Enum>
  void operator()(Enum& value) {
    using Underlying = std::underlying_type_t<Enum>;
    value = static_cast<Enum>(
        Decimal(std::numeric_limits<Underlying>::min(), std::numeric_limits<Underlying>::max()));
    if (!Known(value)) ok = false;
  }
};

}  // namespace

std::string EncodeOutcome(const RunOutcome& outcome) {
  std::string out;
  ForEachField(outcome, Writer{out});
  return out;
}

std::optional<RunOutcome> DecodeOutcome(std::string_view bytes) {
  Reader in{bytes};
  RunOutcome outcome;
  ForEachField(outcome, [&](auto& field) { in(field); });
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return outcome;
}

}  // namespace dynamicdns::cmd
