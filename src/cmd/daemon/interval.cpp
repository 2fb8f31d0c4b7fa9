#include "cmd/daemon/interval.h"

#include <limits>

#include "platform/text/go_quote.h"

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

ParsedInt ParseInt64(std::string_view word) {
  using Fault = ParsedInt::Fault;
  std::string_view digits = word;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return {Fault::Syntax, 0};

  constexpr std::uint64_t kCutoff = std::numeric_limits<std::uint64_t>::max() / 10 + 1;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {Fault::Syntax, 0};
    if (n >= kCutoff) return {Fault::Range, 0};
    const std::uint64_t next = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (next < n * 10) return {Fault::Range, 0};
    n = next;
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (negative) {
    if (n > kLimit) return {Fault::Range, 0};
    return {Fault::None, static_cast<std::int64_t>(0 - n)};
  }
  if (n >= kLimit) return {Fault::Range, 0};
  return {Fault::None, static_cast<std::int64_t>(n)};
}

Interval ParseInterval(const std::vector<std::string>& args) {
  if (args.empty()) return {{}, std::string(kMissingInterval)};
  const std::string& word = args.front();
  const ParsedInt parsed = ParseInt64(word);
  switch (parsed.fault) {
    case ParsedInt::Fault::Syntax:
      return {{}, ConversionError(word, kSyntaxError)};
    case ParsedInt::Fault::Range:
      return {{}, ConversionError(word, kRangeError)};
    case ParsedInt::Fault::None:
      break;
  }
  if (parsed.value <= 0) return {{}, Rejected(kNotPositive, word)};
  std::int64_t nanos = 0;
  if (__builtin_mul_overflow(parsed.value, kNanosPerSecond, &nanos)) {
    return {{}, Rejected(kTooLong, word)};
  }
  return {std::chrono::nanoseconds(nanos), {}};
}

}  // namespace dynamicdns::cmd
