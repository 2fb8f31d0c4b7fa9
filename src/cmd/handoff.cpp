/*
 * Turns a RunOutcome into one flat string of length-prefixed fields and back again. EncodeOutcome
 * appends through the Put helpers, and DecodeOutcome takes the fields off the front with a Reader.
 * The bytes carry no field names, so position alone gives a field its meaning and both functions
 * must be changed together, in the same order. The Reader's ok flag is shared by its reads: after
 * a fault the decoding runs on with harmless values, and the result is judged once at the end.
 */
#include "cmd/handoff.h"

#include <charconv>
#include <limits>

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;
using Moment = std::optional<Clock::time_point>;

// More echo services than a chain of them could hold: a count above it is not an outcome.
constexpr long long kMostEchoServices = 64;

// "ok" is written as "2:ok" and an empty text as "0:". The length comes first, so a field may
// itself hold colons or line breaks without any escaping.
void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

void PutNumber(std::string& out, long long value) { Put(out, std::to_string(value)); }

// A moment as its count of clock ticks; none as an empty field.
void PutMoment(std::string& out, const Moment& moment) {
  if (!moment) {
    Put(out, "");
    return;
  }
  PutNumber(out, moment->time_since_epoch().count());
}

// Reads the fields back in the order they were put; any fault sticks.
struct Reader {
  std::string_view rest;
  bool ok = true;

  std::string_view Field() {
    // For "3:a:bxyz" the first colon is at 1 and the size is 3, so the field is "a:b" and "xyz"
    // stays for the next read. The test for a missing colon must come first, because the pointer
    // and size arithmetic after it relies on a real position.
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
    // A fault yields low, which is within the caller's range, so a cast to an enum made before ok
    // is looked at still gets a valid value.
    if (!ok || text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < low || value > high) {
      ok = false;
      return low;
    }
    return value;
  }

  Moment ReadMoment() {
    // An empty field means no moment. A moment of zero ticks is written "1:0", so the two cannot
    // be confused.
    if (ok && rest.starts_with("0:")) {
      rest.remove_prefix(2);
      return std::nullopt;
    }
    using Count = Clock::duration::rep;
    const long long ticks =
        Number(std::numeric_limits<Count>::min(), std::numeric_limits<Count>::max());
    return Clock::time_point(Clock::duration(ticks));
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
  PutMoment(out, outcome.registration_busy_until);
  PutNumber(out, static_cast<long long>(outcome.echo_busy_until.size()));
  for (const Moment& moment : outcome.echo_busy_until) PutMoment(out, moment);
  return out;
}

std::optional<RunOutcome> DecodeOutcome(std::string_view bytes) {
  Reader in{bytes};
  RunOutcome outcome;
  // The bounds are the first and last enumerators; one added after Unchanged would be refused here
  // until the upper bound is moved.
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
  outcome.registration_busy_until = in.ReadMoment();
  const long long echo_services = in.Number(0, kMostEchoServices);
  // Testing in.ok on each pass ends the loop at the first bad moment instead of filling the list
  // with placeholders.
  for (long long i = 0; in.ok && i < echo_services; ++i) {
    outcome.echo_busy_until.push_back(in.ReadMoment());
  }
  if (!in.ok || !in.rest.empty()) return std::nullopt;
  return outcome;
}

}  // namespace dynamicdns::cmd
