#include "business/dns/dns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "http_standin.h"

namespace dynamicdns::dns {
namespace {

// The reply as the sink received it, and how the request ended.
struct Sent {
  Result result;
  std::string echoed;
};

// The reply may arrive in several pieces, so the sink appends them. The result is known once the
// call has returned.
Sent Send(const model::Record& record, const Service& service, std::int64_t now) {
  Sent sent;
  sent.result = UpdatePowerDNSWith(record, service, now,
                                   [&sent](std::string_view piece) { sent.echoed.append(piece); });
  return sent;
}

// Covers a target that cannot be used and a refused connection. Both end as Failed with a reason,
// and the sink gets nothing.
TEST(DnsTest, TransportFailureEchoesNothingAndTellsWhy) {
  // Without a base URL the target is "/register", which names no server.
  const Service cases[] = {
      {"", "abcdef", {}},
      {"http://127.0.0.1:9", "abcdef", {}},  // discard port: nothing listens there
  };
  for (const Service& service : cases) {
    SCOPED_TRACE(service.base_url);
    const Sent sent = Send(model::Record{}, service, 1);
    EXPECT_EQ(sent.echoed, "");
    EXPECT_FALSE(sent.result.echoed);
    EXPECT_EQ(sent.result.ending, Result::Ending::Failed);
    EXPECT_NE(sent.result.error, "");
  }
}

TEST(DnsTest, PostsSignedRecordToBaseUrlPlusRegisterAndHandsOverTheReply) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.port(), 0);
  model::Record record;
  record.Enabled = true;
  record.Name = "a";
  record.Domain = "b";
  record.IPV4 = "203.0.113.7";
  record.License = "L";
  // The token left in the record has to be replaced. The digest covers the time, IPv4, IPv6,
  // domain, name, license, serial and enabled flag after the key, joined by hyphens; the empty
  // IPv6 and serial leave the double hyphens.
  record.Token = "stale";
  const Sent sent = Send(record, {server.Url(""), "abcdef", {}}, 1700000000);
  EXPECT_EQ(sent.result.ending, Result::Ending::Accepted) << sent.result.error;
  EXPECT_EQ(sent.result.status, 200);
  EXPECT_TRUE(sent.result.echoed);
  const std::string& out = sent.echoed;
  const auto reflection = nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(reflection.is_discarded()) << out;
  EXPECT_EQ(reflection["method"], "POST");
  EXPECT_EQ(reflection["target"], "/register");
  EXPECT_EQ(reflection["headers"]["content-type"], "application/json");
  // md5("abcdef-1700000000-203.0.113.7--b-a-L--true"), computed independently.
  EXPECT_EQ(reflection["body"],
            R"({"enabled":true,"name":"a","ipv4":"203.0.113.7","ipv6":"","domain":"b","sn":"",)"
            R"("license":"L","token":"13e42012e015fc7b73af6bae0c8c3bf6","ts":1700000000})");
}

// The sizes lie on both sides of the limit. A cut reply still ends as Accepted: the limit bounds
// what is echoed and does not turn a good status into a failure.
TEST(DnsTest, EchoesAtMostOneMebibyteOfTheReplyAndStillJudgesItsStatus) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.port(), 0);
  constexpr std::size_t kMiB = 1024 * 1024;
  // The stand-in answers /bytes/<n> with n bytes of "0123456789" repeated.
  const auto bytes = [](std::size_t n) {
    std::string text;
    while (text.size() < n) text += "0123456789";
    return text.substr(0, n);
  };
  const std::size_t sizes[] = {kMiB - 1, kMiB, kMiB + 1, 5 * kMiB};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const Sent sent =
        Send(model::Record{}, {server.Url("/bytes/" + std::to_string(size)), "abcdef", {}}, 1);
    EXPECT_EQ(sent.result.ending, Result::Ending::Accepted) << sent.result.error;
    EXPECT_EQ(sent.echoed.size(), std::min(size, kMiB));
    EXPECT_TRUE(sent.echoed == bytes(std::min(size, kMiB)));  // not printed: a MiB of digits
  }
}

// The wait is taken just from 429 and 503; a 500 or 200 with the same header gives none, nor does
// a value that is not a number. 100000 s is cut to 86400.
TEST(DnsTest, A429Or503ReplyWithRetryAfterSaysUntilWhenTheServiceIsBusy) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.port(), 0);
  const struct {
    const char* path;  // "/register" is appended as a query member
    std::optional<long> wait;
  } cases[] = {
      {"/status/503?retry-after=120&to=", 120},
      {"/status/429?retry-after=30&to=", 30},
      {"/status/503?retry-after=100000&to=", 86400},  // a day at most
      {"/status/503?to=", std::nullopt},
      {"/status/503?retry-after=soon&to=", std::nullopt},
      {"/status/500?retry-after=120&to=", std::nullopt},
      {"/status/200?retry-after=120&to=", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The deadline is counted from a moment inside the call, so it must lie between the two clock
    // readings, each plus the wait.
    const auto before = std::chrono::steady_clock::now();
    const Sent sent = Send(model::Record{}, {server.Url(c.path), "abcdef", {}}, 1);
    const auto after = std::chrono::steady_clock::now();
    ASSERT_NE(sent.result.ending, Result::Ending::Failed) << sent.result.error;
    ASSERT_EQ(sent.result.busy_until.has_value(), c.wait.has_value());
    if (!c.wait) continue;
    EXPECT_GE(*sent.result.busy_until, before + std::chrono::seconds(*c.wait));
    EXPECT_LE(*sent.result.busy_until, after + std::chrono::seconds(*c.wait));
  }
}

}  // namespace
}  // namespace dynamicdns::dns
