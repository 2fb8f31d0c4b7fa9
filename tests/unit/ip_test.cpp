/*
 * Checks how an IPv4 address is drawn from the replies of HTTP services, and what is reported when
 * none can be had. The first three tests feed literal bodies to OriginOf, IsIPv4 and
 * FallbackAddressOf, which need no network. The later ones call GetIPv4From and LookUpIPv4From
 * against a closed local port or a ReflectServer that lives as long as the test. A server test
 * first asserts a port other than zero, since its URLs are built from that server. Failure
 * messages are compared as text, so rewording one in the lookup breaks these tests.
 */
#include "tools/ip/ip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "http_standin.h"
#include "tools/ip/address.h"

namespace dynamicdns::ip {
namespace {

// The empty text stands for each failure alike: malformed JSON, a root that is not an object, a
// missing key or a value that is not text. The key is matched with its case. The last duplicate
// decides even when it has the wrong type, so "text" followed by 7 gives nothing.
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

// The whole text must be four decimal parts from 0 to 255 with single dots between them. A lone 0
// is a part, but 07 is not, and nothing may stand before or after the address, not even a space or
// a newline.
TEST(IpTest, OnlyOneDottedQuadIsAnIPv4Address) {
  const struct {
    // A std::string keeps all 12 bytes of the case that ends in NUL, 11 characters and the NUL
    // itself. A char pointer would stop there and hand over a valid address.
    std::string text;
    bool ipv4;
  } cases[] = {
      {"203.0.113.7", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"10.0.100.1", true},
      {"203.0.113.7, 198.51.100.1", false},  // a proxy's list
      {"203.0.113.7,198.51.100.1", false},
      {"2001:db8::1", false},
      {"::ffff:203.0.113.7", false},
      {"echo.example", false},
      {"", false},
      {" 203.0.113.7", false},
      {"203.0.113.7 ", false},
      {"203.0.113.7\n", false},
      {std::string("203.0.113.7\0", 12), false},
      {"203.0.113", false},
      {"203.0.113.7.1", false},
      {"203.0.113.", false},
      {".203.0.113.7", false},
      {"203..113.7", false},
      {"256.0.113.7", false},
      {"203.0.113.1000", false},
      {"203.0.113.07", false},  // octal to some readers
      {"+203.0.113.7", false},
      {"203.0.113.-7", false},
      {"0x7f.0.0.1", false},
      {"2130706433", false},
      {"203.0.113.7/32", false},
      {"203.0.113.7:80", false},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x93.0.113.7", false},  // full-width digits
  };
  for (const auto& c : cases) {
    // PrintToString quotes and escapes the text, so a trailing space, newline or NUL can be seen
    // in a failure.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsIPv4(c.text), c.ipv4);
  }
}

// An origin text is taken first, then an ip text, then the bare body without the whitespace around
// it. A bare body must be one IPv4 address by itself, while a JSON text is handed on unchecked: a
// list of two addresses comes back from an ip member but not from plain text.
TEST(IpTest, FallbackRepliesNameAnAddressInThreeForms) {
  const struct {
    std::string body;
    std::optional<std::string> address;
  } cases[] = {
      {"{\n  \"origin\": \"198.51.100.4\"\n}\n", "198.51.100.4"},
      {R"({"ip": "198.51.100.4"})", "198.51.100.4"},
      {R"({"ip": "198.51.100.4", "origin": "203.0.113.7"})", "203.0.113.7"},  // origin first
      {R"({"origin": 7, "ip": "198.51.100.4"})", "198.51.100.4"},
      {R"({"ip": "203.0.113.7, 198.51.100.1"})", "203.0.113.7, 198.51.100.1"},  // for the check
      {R"({"ip": " 198.51.100.4 "})", " 198.51.100.4 "},  // JSON texts are not trimmed
      {"198.51.100.4", "198.51.100.4"},
      {" \t198.51.100.4\r\n", "198.51.100.4"},
      {"198.51.100.4\n198.51.100.5\n", std::nullopt},
      {"198.51.100.4, 203.0.113.7", std::nullopt},
      {"2001:db8::1\n", std::nullopt},
      {"<html>busy</html>", std::nullopt},
      {R"("198.51.100.4")", std::nullopt},
      {R"(["198.51.100.4"])", std::nullopt},
      {"7", std::nullopt},
      {"{}", std::nullopt},
      {R"({"address": "198.51.100.4"})", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    EXPECT_EQ(FallbackAddressOf(c.body), c.address);
  }
}

TEST(IpTest, AServiceThatCannotBeReachedGivesTheEmptyText) {
  http::Limits limits;
  limits.ca_file = "";
  // Port 1 of this machine: nobody listens there, and the request never leaves the machine.
  EXPECT_EQ(GetIPv4From("https://127.0.0.1:1/ip", limits), "");
  EXPECT_EQ(GetIPv4From("not a url", limits), "");

  // The reason after each URL depends on the system, so the pattern below leaves its wording open
  // and only demands that it is not empty and holds no semicolon or newline, which keeps the two
  // entries apart.
  const Lookup lookup = LookUpIPv4From({"https://127.0.0.1:1/ip", "http://127.0.0.1:1/a"}, limits);
  EXPECT_EQ(lookup.address, "");
  EXPECT_EQ(lookup.origin, "");
  // No reply arrived, so there was nothing to reject: a service that fails to answer shows up in
  // error, not here.
  EXPECT_TRUE(lookup.rejected.empty());
  // Each service says why, in the order asked.
  EXPECT_TRUE(std::regex_match(lookup.error, std::regex("https://127\\.0\\.0\\.1:1/ip: [^;\n]+; "
                                                        "http://127\\.0\\.0\\.1:1/a: [^;\n]+")))
      << lookup.error;
}

TEST(IpTest, ALookupThatFindsNothingSaysWhyForEachService) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.Port(), 0);
  const std::string status = server.Url("/status/503");  // answers JSON without an address
  // 70000 bytes is more than the 65536 named in the expected message, so the size is the reason
  // given and no HTTP status is mentioned.
  const std::string large = server.Url("/bytes/70000");
  const std::string text = server.Url("/bytes/5");  // "01234": a number, not an address
  const struct {
    const char* name;
    std::vector<std::string> urls;
    std::string failure;
  } cases[] = {
      {"no address in the echo form",
       {status},
       status + ": unusable reply (HTTP 503): no address in it"},
      {"too large", {large}, large + ": unusable reply: larger than 65536 bytes"},
      {"every service in turn",
       {status, text},
       status + ": unusable reply (HTTP 503): no address in it; " + text +
           ": unusable reply (HTTP 200): no address in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Default limits are passed, so the cap of 65536 bytes has to hold without being asked for.
    const Lookup lookup = LookUpIPv4From(c.urls, {});
    EXPECT_EQ(lookup.address, "");
    EXPECT_EQ(lookup.error, c.failure);
  }
}

TEST(IpTest, AReplyOverTheLimitIsGivenUpAsSoonAsItPassesIt) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.Port(), 0);
  http::Limits limits;
  // Well above the 10 seconds allowed below, so that a call ending in time must have been stopped
  // by the size of the reply and not by this limit.
  limits.total = std::chrono::seconds(30);
  const auto began = std::chrono::steady_clock::now();
  // A body that never ends: only the overall limit would stop reading it to its end.
  EXPECT_EQ(GetIPv4From(server.Url("/endless"), limits), "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

TEST(IpTest, AServiceThatAsksForTimeIsNotedAndASkippedOneIsNotAsked) {
  const testing_support::ReflectServer server({});
  ASSERT_NE(server.Port(), 0);
  // None of them names an address, so each one that is not skipped is asked.
  const std::vector<std::string> urls = {
      server.Url("/status/503?retry-after=60"),
      server.Url("/status/429?retry-after=30"),
      server.Url("/status/500?retry-after=30"),
      server.Url("/status/503"),
  };
  const struct {
    const char* what;
    // Matches urls by index and may be shorter: a URL past its end counts as not skipped, so an
    // empty list skips none.
    std::vector<bool> skipped;
    // Seconds to wait, by index, or nullopt where no time may be noted. A 503 or a 429 with
    // retry-after is noted; a 500 with it, a 503 without it and a skipped service are not.
    std::vector<std::optional<long>> waits;
  } cases[] = {
      {"none skipped", {}, {60, 30, std::nullopt, std::nullopt}},
      {"the second skipped", {false, true}, {60, std::nullopt, std::nullopt, std::nullopt}},
      {"all skipped",
       {true, true, true, true},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The lookup reads the clock at some moment between before and after, so the noted time can
    // only be checked as a range: for a wait of 60, from before + 60 s to after + 60 s.
    const auto before = std::chrono::steady_clock::now();
    const Lookup lookup = LookUpIPv4From(urls, {}, c.skipped);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(lookup.address, "");
    // One entry for each URL, skipped or not. The loop indexes by it, so a wrong size has to end
    // the test here.
    ASSERT_EQ(lookup.busy_until.size(), urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
      SCOPED_TRACE(urls[i]);
      ASSERT_EQ(lookup.busy_until[i].has_value(), c.waits[i].has_value());
      if (!c.waits[i]) continue;
      EXPECT_GE(*lookup.busy_until[i], before + std::chrono::seconds(*c.waits[i]));
      EXPECT_LE(*lookup.busy_until[i], after + std::chrono::seconds(*c.waits[i]));
    }
  }
}

}  // namespace
}  // namespace dynamicdns::ip
