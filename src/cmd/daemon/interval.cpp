/*
 * Turns the first of the daemon's words into a period in nanoseconds, or into the full line that
 * says why it cannot be one. ParseInterval returns at the first check that fails, in the order
 * missing word, syntax, 64-bit range, sign, nanosecond overflow, so a result carries either a
 * period or an error.
 */
#include "cmd/daemon/interval.h"

#include "platform/text/go_quote.h"
#include "platform/text/text.h"

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kSyntaxError = "invalid syntax";
constexpr std::string_view kRangeError = "value out of range";
constexpr std::string_view kMissingInterval =
    "daemon needs the interval in seconds as its first word, for example: dynamicdns daemon 60\n";
constexpr std::string_view kNotPositive = "daemon interval must be at least 1 second, got ";
constexpr std::string_view kTooLong = "daemon interval must be at most 9223372036 seconds, got ";

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::string ConversionError(std::string_view word, std::string_view what) {
  return "strconv.ParseInt: parsing " + text::QuoteString(word) + ": " + std::string(what) + "\n";
}

std::string Rejected(std::string_view message, std::string_view word) {
  return std::string(message) + text::QuoteString(word) + "\n";
}

}  // namespace

Interval ParseInterval(const std::vector<std::string>& args) {
  if (args.empty()) return {{}, std::string(kMissingInterval)};
  const std::string& word = args.front();
  const text::ParsedInt parsed = text::ParseInt64(word);
  switch (parsed.fault) {
    case text::ParsedInt::Fault::Syntax:
      return {{}, ConversionError(word, kSyntaxError)};
    case text::ParsedInt::Fault::Range:
      return {{}, ConversionError(word, kRangeError)};
    case text::ParsedInt::Fault::None:
      break;
  }
  // Tested before the multiplication: -9223372037 would overflow there and be reported as too
  // long.
  if (parsed.value <= 0) return {{}, Rejected(kNotPositive, word)};
  std::int64_t nanos = 0;
  // 9223372036 seconds still fit in 64 bits as nanoseconds and 9223372037 do not, which is the
  // limit kTooLong states.
  if (__builtin_mul_overflow(parsed.value, kNanosPerSecond, &nanos)) {
    return {{}, Rejected(kTooLong, word)};
  }
  return {std::chrono::nanoseconds(nanos), {}};
}

}  // namespace dynamicdns::cmd
