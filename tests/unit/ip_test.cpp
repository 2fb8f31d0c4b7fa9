#include "tools/ip/ip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_standin.h"

namespace dynamicdns::ip {
namespace {

TEST(IpTest, OriginIsTakenOnlyFromAnObjectWithATextOrigin) {
  struct Case {
    std::string body;
    std::string origin;
  };
  const Case cases[] = {
      {R"({"origin": "203.0.113.7"})", "203.0.113.7"},
      {"{\n  \"origin\": \"203.0.113.7, 198.51.100.1\"\n}\n", "203.0.113.7, 198.51.100.1"},
      {R"({"origin": " 203.0.113.7 ", "other": [1, 2]})", " 203.0.113.7 "},  // not trimmed
      {R"({"origin": "a\"b\\c"})", "a\"b\\c"},
      {R"({"origin": "first", "origin": "last"})", "last"},
      {R"({"origin": "text", "origin": 7})", ""},
      {R"({"Origin": "203.0.113.7"})", ""},
      {R"({"origin": 203})", ""},
      {R"({"origin": null})", ""},
      {R"({"origin": ["203.0.113.7"]})", ""},
      {"{}", ""},
      {R"(["203.0.113.7"])", ""},
      {R"("203.0.113.7")", ""},
      {"203.0.113.7", ""},
      {R"({"origin": "203.0.113.7")", ""},
      {"", ""},
      {"\xEF\xBB\xBF{\"origin\": \"203.0.113.7\"}", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginOf(c.body), c.origin) << c.body;
  }
}

TEST(IpTest, AServiceThatCannotBeReachedGivesTheEmptyText) {
  http::Limits limits;
  limits.ca_file = "";
  // Port 1 of this machine: nobody listens there, and the request never leaves the machine.
  EXPECT_EQ(GetIPv4From("https://127.0.0.1:1/ip", limits), "");
  EXPECT_EQ(GetIPv4From("not a url", limits), "");
}

TEST(IpTest, AReplyOverTheLimitIsGivenUpAsSoonAsItPassesIt) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.port(), 0);
  http::Limits limits;
  limits.total = std::chrono::seconds(30);
  const auto began = std::chrono::steady_clock::now();
  // A body that never ends: only the overall limit would stop reading it to its end.
  EXPECT_EQ(GetIPv4From(server.Url("/endless"), limits), "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
}  // namespace dynamicdns::ip
