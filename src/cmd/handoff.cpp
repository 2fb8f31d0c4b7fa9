#include "cmd/handoff.h"

#include <charconv>
#include <limits>

namespace dynamicdns::cmd {
namespace {

void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

void PutNumber(std::string& out, long long value) { Put(out, std::to_string(value)); }

// Reads the fields back in the order they were put; any fault sticks.
struct Reader {
  std::string_view rest;
  bool ok = true;

  std::string_view Field() {
    const std::size_t colon = rest.find(':');
    std::size_t size = 0;
    if (!ok || colon == std::string_view::npos ||
        std::from_chars(rest.data(), rest.data() + colon, size).ptr != rest.data() + colon ||
        size > rest.size() - colon - 1) {
      ok = false;
      return {};
    }
    const std::string_view field = rest.substr(colon + 1, size);
    rest.remove_prefix(colon + 1 + size);
    return field;
  }

  long long Number(long long low, long long high) {
    const std::string_view text = Field();
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!ok || text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < low || value > high) {
      ok = false;
      return low;
    }
    return value;
  }
};

}  // namespace

std::string EncodeOutcome(const RunOutcome& outcome) {
  std::string out;
  PutNumber(out, static_cast<int>(outcome.line));
  PutNumber(out, outcome.sent ? 1 : 0);
  Put(out, outcome.ipv4);
  Put(out, outcome.ipv6);
  PutNumber(out, static_cast<int>(outcome.reply));
  PutNumber(out, outcome.http_status);
  Put(out, outcome.failure);
  PutNumber(out, outcome.saved ? 1 : 0);
  Put(out, outcome.fatal);
  Put(out, outcome.lost);
  PutNumber(out, outcome.ipv4_lookup_failed ? 1 : 0);
  PutNumber(out, outcome.ipv6_lookup_failed ? 1 : 0);
  Put(out, outcome.ipv4_failure);
  return out;
}

std::optional<RunOutcome> DecodeOutcome(std::string_view bytes) {
  Reader in{bytes};
  RunOutcome outcome;
  outcome.line = static_cast<StatusLine>(
      in.Number(static_cast<int>(StatusLine::None), static_cast<int>(StatusLine::Unchanged)));
  outcome.sent = in.Number(0, 1) == 1;
  outcome.ipv4 = in.Field();
  outcome.ipv6 = in.Field();
  outcome.reply =
      static_cast<Reply>(in.Number(static_cast<int>(Reply::None), static_cast<int>(Reply::Failed)));
  outcome.http_status = static_cast<long>(
      in.Number(std::numeric_limits<long>::min(), std::numeric_limits<long>::max()));
  outcome.failure = in.Field();
  outcome.saved = in.Number(0, 1) == 1;
  outcome.fatal = in.Field();
  outcome.lost = in.Field();
  outcome.ipv4_lookup_failed = in.Number(0, 1) == 1;
  outcome.ipv6_lookup_failed = in.Number(0, 1) == 1;
  outcome.ipv4_failure = in.Field();
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return outcome;
}

}  // namespace dynamicdns::cmd
