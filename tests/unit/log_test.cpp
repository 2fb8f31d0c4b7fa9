#include "platform/log/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "net/client.h"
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
    const http::Outcome outcome = net::PerformHttpWithProxies(
        request, [](std::string_view) { return true; }, {}, {proxy, proxy, ""});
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

TEST(LogTest, ForTheJournalALineIsOneRecordUpToTheBoundAndEachPieceKeepsItsPriority) {
  // A sentence longer than journald's shortest LineMax stays one line: one record.
  const std::string sentence =
      "2024/05/01 12:00:00 network: carrier-grade NAT (the gateway 192.168.7.1 reports "
      "100.64.3.4, the echo services see 198.51.100.23): the registered address is shared with "
      "other customers and will not reach this host\n";
  EXPECT_EQ(Prefixed(sentence, Priority::Warning, true), "<4>" + sentence);
  // Past the bound a line is continued on a new line with the same prefix.
  const std::string quoted = std::string(2 * kJournalLineBytes + 10, 'a') + "\n";
  const std::string out = Prefixed(quoted, Priority::Warning, true);
  std::string rebuilt;
  std::size_t start = 0;
  std::size_t records = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << out;
    const std::string line = out.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("<4>"));
    EXPECT_LE(line.size() + 1, 4096u);
    rebuilt += line.substr(3);
    start = end + 1;
    ++records;
  }
  EXPECT_EQ(records, 3u);
  EXPECT_EQ(rebuilt + "\n", quoted);
  // journald ends a line at a NUL too: the piece after it gets the prefix.
  EXPECT_EQ(Prefixed(std::string("reply: a\0b\n", 11), Priority::Warning, true),
            std::string("<4>reply: a\0<4>b\n", 17));
}

// Feeds text to a fresh JournalLines in pieces cut at the given offsets, then a final line break.
std::string Streamed(std::string_view text, std::initializer_list<std::size_t> cuts = {}) {
  JournalLines lines{Priority::Info};
  std::string out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    out += PrefixPiece(lines, text.substr(from, cut - from));
    from = cut;
  }
  out += PrefixPiece(lines, text.substr(from));
  out += PrefixPiece(lines, "\n");
  return out;
}

TEST(LogTest, EveryLineThatJournaldSeesStartsWithThePrefix) {
  const std::string wide = "\xe7\xbd\x91";  // one character of three bytes
  const std::size_t bound = kJournalLineBytes;
  const struct {
    const char* name;
    std::string text;
    std::string journal;
  } cases[] = {
      {"one line", "{\"code\":0}", "<6>{\"code\":0}\n"},
      {"forged priorities", "<0>emergency\n<3>error", "<6><0>emergency\n<6><3>error\n"},
      {"nothing", "", "<6>\n"},
      {"ends with a line break", "line\n", "<6>line\n<6>\n"},
      {"empty lines", "\n\n", "<6>\n<6>\n<6>\n"},
      // journald ends a line at a NUL too.
      {"NUL", std::string("a\0<0>b", 6), std::string("<6>a\0<6><0>b\n", 13)},
      {"carriage return", "a\r<0>b", "<6>a\r<0>b\n"},
      // Longer than journald's shortest LineMax, and still one line.
      {"a hundred bytes", std::string(100, 'x'), "<6>" + std::string(100, 'x') + "\n"},
      {"at the bound", std::string(bound, 'x'), "<6>" + std::string(bound, 'x') + "\n"},
      {"one byte past it", std::string(bound, 'x') + "y",
       "<6>" + std::string(bound, 'x') + "\n<6>y\n"},
      {"very long", std::string(2 * bound + 10, 'x'),
       "<6>" + std::string(bound, 'x') + "\n<6>" + std::string(bound, 'x') + "\n<6>" +
           std::string(10, 'x') + "\n"},
      {"continued before a character", std::string(bound - 1, 'x') + wide,
       "<6>" + std::string(bound - 1, 'x') + "\n<6>" + wide + "\n"},
      {"a line break resets the count",
       std::string(bound - 5, 'x') + "\n" + std::string(bound, 'y'),
       "<6>" + std::string(bound - 5, 'x') + "\n<6>" + std::string(bound, 'y') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Streamed(c.text), c.journal);
    // However the reply arrives, in pieces cut anywhere, the same bytes come out: every cut of a
    // short text, and the cuts near the bound of a long one.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      const bool near_bound = cut + 2 >= bound && cut <= bound + 2;
      const bool near_an_end = cut <= 2 || cut + 2 >= c.text.size();
      if (c.text.size() <= 200 || near_bound || near_an_end) cuts.push_back(cut);
    }
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(Streamed(c.text, {cut}), c.journal);
      EXPECT_EQ(Streamed(c.text, {cut / 2, cut}), c.journal);
    }
  }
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
