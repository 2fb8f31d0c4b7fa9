/*
 * Checks how ParseInterval turns the words after the daemon command into a period in nanoseconds
 * or an error text. The first word is parsed as a whole number, then held to a range, and each
 * step that fails has its own message. Those messages are compared to the letter, the final
 * newline and the quoting of the rejected word included.
 */
#include "cmd/daemon/interval.h"

#include <gtest/gtest.h>

namespace dynamicdns::cmd {
namespace {

using std::chrono::nanoseconds;

// The upper bound comes from 64-bit nanoseconds, which end at 9223372036854775807: 9223372036
// seconds still fit and 9223372037 do not.
TEST(IntervalTest, IntervalErrorsAreTheConversionTextOrOurOwn) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"30s"}, "strconv.ParseInt: parsing \"30s\": invalid syntax\n"},
      {{"99999999999999999999"},
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range\n"},
      {{""}, "strconv.ParseInt: parsing \"\": invalid syntax\n"},
      {{"0"}, "daemon interval must be at least 1 second, got \"0\"\n"},
      {{"-5"}, "daemon interval must be at least 1 second, got \"-5\"\n"},
      {{"9223372037"}, "daemon interval must be at most 9223372036 seconds, got \"9223372037\"\n"},
      {{},
       "daemon needs the interval in seconds as its first word, for example: dynamicdns "
       "daemon 60\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(ParseInterval(c.args).error, c.error);
  }
}

// An empty error marks success. A leading plus sign is accepted, and words after the first are not
// looked at.
TEST(IntervalTest, IntervalBecomesNanosecondsAndIgnoresFurtherWords) {
  const Interval longest = ParseInterval({"9223372036"});
  EXPECT_EQ(longest.error, "");
  EXPECT_EQ(longest.period, nanoseconds(9'223'372'036'000'000'000));
  const Interval usual = ParseInterval({"+60", "extra"});
  EXPECT_EQ(usual.error, "");
  EXPECT_EQ(usual.period, std::chrono::seconds(60));
}

TEST(IntervalTest, QuotesRejectedWordsWithGoEscapes) {
  const struct {
    std::string_view word;
    std::string_view quoted;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\n\x01\x7f", R"("\t\n\x01\x7f")"},
      {"\xff"
       "1",
       R"("\xff1")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},  // overlong encoding of '/'
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa0", R"("\u00a0")"},  // no-break space is not printed as it is
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.word));
    EXPECT_EQ(ParseInterval({std::string(c.word)}).error,
              "strconv.ParseInt: parsing " + std::string(c.quoted) + ": invalid syntax\n");
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
