/*
 * Runs ParseRetryAfter and RequestedWait over tables of header texts and compares the waits they
 * give. ParseRetryAfter turns a text into the seconds from a given moment, and RequestedWait puts
 * the reply's status and a cap of one day on top of that. The current time is passed in as seconds
 * since the epoch, so no result depends on the clock of the machine. A text that asks for nothing
 * usable, be it malformed, zero or past, gives an empty optional rather than a zero wait.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/http/retry_after.h"

namespace dynamicdns::http {
namespace {

using std::chrono::seconds;

// The number of seconds of a wait, for comparing with a table.
std::optional<long long> Count(std::optional<seconds> wait) {
  // An absent wait stays absent, so a row with std::nullopt is not satisfied by a wait of zero
  // seconds.
  if (!wait) return std::nullopt;
  return wait->count();
}

// Sun, 06 Nov 1994 08:49:37 GMT, the example moment of the HTTP standard.
constexpr std::int64_t kNow = 784111777;

// Each date counts from kNow: 08:51:37 is two minutes after 08:49:37 and gives 120, while the same
// second gives none. The weekday must be a known name but need not fit the date: 16 Nov 1994 was a
// Wednesday, yet the asctime row that calls it Sun is read.
TEST(HttpRetryAfterTest, DelaySecondsAndTheThreeDateFormsAreRead) {
  const struct {
    const char* value;
    std::optional<long long> wait;
  } cases[] = {
      {"120", 120},
      {"1", 1},
      {"007", 7},
      {" \t120\t ", 120},   // blanks around the value
      {"0", std::nullopt},  // now: nothing to wait for
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1.5", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"Sun, 06 Nov 1994 08:51:37 GMT", 120},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400},
      {"Sun, 06 Nov 1994 08:49:38 GMT", 1},
      {"Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // now
      {"Sun, 06 Nov 1994 08:48:37 GMT", std::nullopt},  // past
      {"Thu, 01 Jan 1970 00:00:00 GMT", std::nullopt},
      {"Sat, 01 Jan 2000 00:00:00 GMT", 946684800 - kNow},
      {"Thu, 29 Feb 1996 00:00:00 GMT", 825552000 - kNow},  // a leap day
      {"Sunday, 06-Nov-94 08:51:37 GMT", 120},              // RFC 850
      {"Sun Nov  6 08:51:37 1994", 120},                    // asctime
      {"Sun Nov 16 08:49:37 1994", 864000},                 // asctime, two-digit day
      {"Sun, 06 Nov 1994 08:51:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:51:37", std::nullopt},
      {"Sun, 06 Nov 1994 08:51:37 GMT x", std::nullopt},
      {"sun, 06 Nov 1994 08:51:37 GMT", std::nullopt},  // names are case-sensitive
      {"Sun, 06 nov 1994 08:51:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:51:37 GMT", std::nullopt},  // two-digit day
      {"Sun,06 Nov 1994 08:51:37 GMT", std::nullopt},
      {"Xyz, 06 Nov 1994 08:51:37 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:51:37 GMT", std::nullopt},  // November has 30 days
      {"Wed, 29 Feb 1995 00:00:00 GMT", std::nullopt},  // not a leap year
      {"Sun, 00 Dec 1994 08:51:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:51:61 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:51:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:51:37 GMT", std::nullopt},  // IMF-fixdate has four digits of year
      {"Sunday, 06-Nov-1994 08:51:37 GMT", std::nullopt},
      {"Sun Nov 6 08:51:37 1994", std::nullopt},  // asctime pads the day with a space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Count(ParseRetryAfter(c.value, kNow)), c.wait);
  }
}

// Seen from the start of 2026, year 76 is exactly fifty years ahead and becomes 2076, while 77
// would be fifty-one and becomes 1977, which is past. The weekday does not decide it: Friday fits
// 2077, yet that row expects no wait.
TEST(HttpRetryAfterTest, TwoDigitYearsAreTheNearestCenturyAtMostFiftyYearsAhead) {
  // 2026-01-01 00:00:00 UTC.
  constexpr std::int64_t kNew = 1767225600;
  const struct {
    const char* value;
    std::optional<std::int64_t> at;  // the moment named, seconds since the epoch
  } cases[] = {
      {"Wednesday, 01-Jan-76 00:00:00 GMT", 3345062400},  // 2076: fifty years ahead
      {"Friday, 01-Jan-77 00:00:00 GMT", std::nullopt},   // 1977, not 2077
      {"Friday, 01-Jan-27 00:00:00 GMT", 1798761600},     // 2027
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<long long> wait = Count(ParseRetryAfter(c.value, kNew));
    EXPECT_EQ(wait, c.at ? std::optional<long long>(*c.at - kNew) : std::nullopt);
  }
}

// ParseRetryAfter itself has no cap of a day: digits too many for the type end at seconds::max()
// instead of wrapping around, and the last second of 9999 is counted in full.
TEST(HttpRetryAfterTest, HugeNumbersSaturate) {
  const auto wait = ParseRetryAfter("99999999999999999999999999", kNow);
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ(*wait, seconds::max());
  const auto far = ParseRetryAfter("Fri, 31 Dec 9999 23:59:59 GMT", kNow);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->count(), 253402300799 - kNow);
}

// The cap cuts a wait and does not reject it, so 86401 and the saturated number both come back as
// 86400.
TEST(HttpRetryAfterTest, OnlyA429OrA503ReplyAsksForAWaitOfAtMostADay) {
  const struct {
    long status;
    const char* value;
    std::optional<long long> wait;
  } cases[] = {
      {503, "120", 120},
      {429, "120", 120},
      {503, "Sun, 06 Nov 1994 08:51:37 GMT", 120},
      {503, "86400", 86400},
      {503, "86401", 86400},  // cut to a day
      {429, "99999999999999999999999999", 86400},
      {429, "Fri, 31 Dec 9999 23:59:59 GMT", 86400},
      {503, "", std::nullopt},
      {503, "soon", std::nullopt},
      {503, "0", std::nullopt},
      {500, "120", std::nullopt},
      {502, "120", std::nullopt},
      {200, "120", std::nullopt},
      {301, "120", std::nullopt},
      {413, "120", std::nullopt},
  };
  for (const auto& c : cases) {
    // Many rows share the value 120, so the status is needed to tell which one failed.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.value);
    EXPECT_EQ(Count(RequestedWait(c.status, c.value, kNow)), c.wait);
  }
}

}  // namespace
}  // namespace dynamicdns::http
