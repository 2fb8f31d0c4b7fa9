#include "platform/log/log.h"

#include <gtest/gtest.h>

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

TEST(LogTest, CredentialsAreRemovedFromEveryUrl) {
  struct Case {
    std::string text;
    std::string clean;
  };
  const Case cases[] = {
      {"Unsupported proxy syntax in 'http://user:password@127.0.0.1:99999'",
       "Unsupported proxy syntax in 'http://127.0.0.1:99999'"},
      {"http://user@host/path and socks5h://a:b@[::1]:1080",
       "http://host/path and socks5h://[::1]:1080"},
      {"url: https://u:p%40ss@host:8443/x?y=z#f\"", "url: https://host:8443/x?y=z#f\""},
      {"x://a:p@ss@host", "x://host"},         // the last @ ends the user information
      {"http://u:pa/ss@host", "http://host"},  // a slash in the password hides nothing
      {"mail someone@example.net", "mail someone@example.net"},  // not a URL
      {"http://host/a@b", "http://b"},  // removing too much is no harm in a message
      {"http://host/ https://host2", "http://host/ https://host2"},
      {"://@", "://"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutCredentials(c.text), c.clean) << c.text;
  }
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

}  // namespace
}  // namespace dynamicdns::log
