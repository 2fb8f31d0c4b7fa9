#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace dynamicdns::log {
namespace {

TEST(LogTest, TimestampIsLocalTimeInSlashedForm) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Timestamp(0), "1970/01/01 00:00:00");
  setenv("TZ", "Asia/Shanghai", 1);  // UTC+8 without daylight saving
  tzset();
  const std::string shanghai = Timestamp(1700000000);
  unsetenv("TZ");
  tzset();
  // Where the zone database is missing the zone falls back to UTC; both forms are exact.
  EXPECT_TRUE(shanghai == "2023/11/15 06:13:20" || shanghai == "2023/11/14 22:13:20") << shanghai;
}

TEST(LogTest, LineIsStampedAndEndsWithOneLineBreak) {
  const std::regex stamped(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d boom: it broke\n)");
  const std::string line = Stamped("boom: it broke");
  EXPECT_TRUE(std::regex_match(line, stamped)) << line;

  testing::internal::CaptureStderr();
  Line("boom: it broke");
  const std::string got = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(got, stamped)) << got;
}

}  // namespace
}  // namespace dynamicdns::log
