#include "business/dns/dns.h"

#include <gtest/gtest.h>

#include "business/dns/token.h"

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

}  // namespace
}  // namespace dynamicdns::dns
