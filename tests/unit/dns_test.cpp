#include "business/dns/dns.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "business/dns/token.h"
#include "http_standin.h"

namespace dynamicdns::dns {
namespace {

TEST(DnsTest, Md5ValueIsLowerCaseHexOfTheBytes) {
  const struct {
    std::string_view text;
    std::string_view digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"\xe4\xb8\xad", "aed1dfbc31703955e64806b799b67645"},  // U+4E2D as UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Value(c.text), c.digest) << c.text;
}

TEST(DnsTest, TokenInputJoinsFieldsInSigningOrderNotFieldOrder) {
  model::Record record;
  record.Enabled = false;
  record.Name = "name";
  record.IPV4 = "v4";
  record.IPV6 = "v6";
  record.Domain = "domain";
  record.Sn = "sn";
  record.License = "license";
  record.Token = "ignored";
  record.Ts = 42;
  EXPECT_EQ(TokenInput("abcdef", record), "abcdef-42-v4-v6-domain-name-license-sn-false");
}

TEST(DnsTest, EmptyTextsLeaveAdjacentHyphens) {
  model::Record record;
  record.Enabled = true;
  record.Name = "a";
  record.Domain = "b";
  record.Ts = 1700000000;
  EXPECT_EQ(TokenInput("zzzzzz", record), "zzzzzz-1700000000---b-a---true");
}

TEST(DnsTest, TransportFailurePrintsNothingAndIsNotAccepted) {
  // Without a base URL the target is "/register", which names no server.
  const Service cases[] = {
      {"", "abcdef", {}},
      {"http://127.0.0.1:9", "abcdef", {}},  // discard port: nothing listens there
  };
  for (const Service& service : cases) {
    testing::internal::CaptureStdout();
    const Result result = RegisterWith(model::Record{}, service, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << service.base_url;
    EXPECT_FALSE(result.accepted) << service.base_url;
    EXPECT_EQ(result.reason.rfind("registration failed: ", 0), 0u) << result.reason;
  }
}

TEST(DnsTest, PostsSignedRecordToBaseUrlPlusRegisterAndEchoesTheReply) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.port(), 0);
  model::Record record;
  record.Enabled = true;
  record.Name = "a";
  record.Domain = "b";
  record.IPV4 = "203.0.113.7";
  record.License = "L";
  record.Token = "stale";
  testing::internal::CaptureStdout();
  const Result result = RegisterWith(record, {server.Url(""), "abcdef", {}}, 1700000000);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result.accepted) << result.reason;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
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
    testing::internal::CaptureStdout();
    const Result result = RegisterWith(
        model::Record{}, {server.Url("/bytes/" + std::to_string(size)), "abcdef", {}}, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.accepted) << result.reason;
    EXPECT_EQ(out.size(), std::min(size, kMiB) + 1);
    EXPECT_TRUE(out == bytes(std::min(size, kMiB)) + "\n");  // not printed: a MiB of digits
  }
}

}  // namespace
}  // namespace dynamicdns::dns
