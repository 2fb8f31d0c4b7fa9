#include "platform/log/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/http/http.h"
#include "platform/http/proxy.h"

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

TEST(LogTest, AProxysPasswordInAnHttpErrorNeverReachesTheLine) {
  // Both proxies are on this machine; the target is never contacted (it is not loopback, so the
  // proxy is used, and the proxy cannot be reached or even parsed).
  const char* proxies[] = {"http://user:password@127.0.0.1:1",
                           "http://user:password@127.0.0.1:99999"};
  for (const char* proxy : proxies) {
    SCOPED_TRACE(proxy);
    http::Request request;
    request.url = "http://192.0.2.1/register";
    const http::Outcome outcome =
        http::PerformWithProxies(request, [](std::string_view) {}, {}, {proxy, proxy, ""});
    ASSERT_FALSE(outcome.answered);
    testing::internal::CaptureStderr();
    Line("registration failed: " + outcome.error);
    const std::string got = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.find("password"), std::string::npos) << got;
    EXPECT_NE(got.find("registration failed: "), std::string::npos) << got;
  }
}

TEST(LogTest, JournalStreamMustNameTheDeviceAndInodeInDecimal) {
  const struct {
    const char* value;
    bool names;
  } cases[] = {
      {"2049:131", true},   {"2049:132", false},   {"2048:131", false},
      {"02049:0131", true}, {"2049:131:5", false}, {"2049", false},
      {":131", false},      {"2049:", false},      {"", false},
      {" 2049:131", false}, {"+2049:131", false},  {"2049:-131", false},
      {"0x801:131", false}, {"2049:131 ", false},  {"99999999999999999999:131", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NamesStream(c.value, 2049, 131), c.names);
  }
}

TEST(LogTest, EveryLineGetsThePriorityPrefixOnlyForTheJournal) {
  const std::string text = "Error: unknown flag: --x\nUsage:\n  dynamicdns [flags]\n\n";
  EXPECT_EQ(Prefixed(text, Priority::Error, false), text);
  EXPECT_EQ(Prefixed(text, Priority::Error, true),
            "<3>Error: unknown flag: --x\n<3>Usage:\n<3>  dynamicdns [flags]\n<3>\n");
  EXPECT_EQ(Prefixed("retry later\n", Priority::Warning, true), "<4>retry later\n");
  EXPECT_EQ(Prefixed("no line break", Priority::Warning, true), "<4>no line break");
  EXPECT_EQ(Prefixed("", Priority::Warning, true), "");
}

TEST(LogTest, LineIsPrefixedWhenStderrIsTheJournalStreamNamed) {
  testing::internal::CaptureStderr();
  struct stat status {};
  ASSERT_EQ(fstat(fileno(stderr), &status), 0);
  const std::string stream = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  setenv("JOURNAL_STREAM", stream.c_str(), 1);
  Line("settings not saved");
  setenv("JOURNAL_STREAM", (stream + "1").c_str(), 1);
  Line("not the journal");
  unsetenv("JOURNAL_STREAM");
  const std::string got = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(got, std::regex("<4>[0-9/: ]{19} settings not saved\n"
                                               "[0-9/: ]{19} not the journal\n")))
      << got;
}

}  // namespace
}  // namespace dynamicdns::log
