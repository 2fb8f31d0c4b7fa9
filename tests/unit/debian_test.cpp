/*
 * Tests how one IPv6 address is chosen from the JSON that the ip utility prints, and how failures
 * are told. The pure steps run on text: the output is decoded into interfaces and picked from, or
 * fed through a streaming selector, and both ways must agree. The full lookup runs against shell
 * scripts that act as ip, and once against the real utility in a separate network namespace. A
 * choice rule, parsed from a short text, decides which entry wins; when none does, a one-line
 * reason takes the address's place. Route and neighbour output decide whether a composed address
 * is used.
 */
#include "tools/debian/debian.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fd/fd.h"
#include "platform/proc/proc.h"
#include "test_support.h"
#include "tools/debian/neighbour.h"

namespace dynamicdns::debian {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The time limit for lookups where time is not the subject; the case about a hung program sets its
// own 300 ms.
constexpr milliseconds kPlenty{60000};
// Ends in a slash, so a fixture's file name can be appended directly.
const std::string kFixtures = std::string(DYNAMICDNS_FIXTURES_DIR) + "/ip/";

// A stand-in for the ip utility: a shell script that insists on the arguments `-json a` and
// then runs body.
struct FakeIp {
  // Must stay declared before path: members are initialised in this order, and path is built from
  // dir.
  testing_support::TempDir dir{"debian_test"};
  std::string path = (dir.path / "ip").string();

  // A call with other arguments exits with 9, so a changed command line shows up as a failed
  // lookup, not as some plausible output.
  explicit FakeIp(const std::string& body) {
    testing_support::WriteFile(
        path, "#!/bin/sh\n[ \"$#\" -eq 2 ] && [ \"$1\" = -json ] && [ \"$2\" = a ] || exit 9\n" +
                  body + "\n");
    // The script is started as a program, which needs the execute bit that a newly written file
    // lacks.
    fs::permissions(path, fs::perms::owner_all);
  }

  // The fixture's path stands in single quotes in the script, so it must hold no single quote
  // itself.
  static FakeIp Printing(const std::string& fixture) {
    return FakeIp("exec cat '" + kFixtures + fixture + "'");
  }
};

// An empty want means that nothing qualified, which is no failure: the lookup's error stays empty
// even for the fixture that is not JSON. Interface names must match exactly, so "ETH0" and "eth0 "
// find nothing where "eth0" does.
TEST(DebianTest, PicksTheAddressByTheRules) {
  const struct {
    const char* fixture;
    const char* name;
    const char* want;
  } cases[] = {
      // The first inet6 global mngtmpaddr entry: temporary, inet and link entries are passed over.
      {"two_interfaces.json", "eth0", "2001:db8::1"},
      {"two_interfaces.json", "ETH0", ""},
      {"two_interfaces.json", "eth0 ", ""},
      {"two_interfaces.json", "lo", ""},
      {"two_interfaces.json", "", ""},
      {"never_qualifies.json", "eth0", ""},
      // A deprecated address gives way to a current one; if all are deprecated, the first.
      {"deprecated.json", "eth0", "2001:db8:2::1"},
      {"deprecated.json", "gone", "2001:db8:1::2"},
      {"deprecated.json", "odd", "2001:db8:2::3"},
      {"deprecated.json", "bare", "2001:db8:2::4"},
      // Tentative and dadfailed addresses are never taken, even when nothing else qualifies.
      {"preference.json", "tentative", "2001:db8:2::1"},
      {"preference.json", "dadfailed", "2001:db8:2::2"},
      {"preference.json", "unusable", ""},
      // A global unicast address comes before a unique-local one (fc00::/7), even a deprecated
      // one; among unique-local addresses a current one comes first.
      {"preference.json", "ula_first", "2001:db8:2::4"},
      {"preference.json", "ula_current", "2001:db8:1::5"},
      {"preference.json", "ula_only", "fdff:ffff::6"},
      {"preference.json", "near_ula", "fe00::8"},
      {"preference.json", "ula_not_global", ""},
      // Only a true boolean marks an address; "yes" is a wrong type and is left unset.
      {"preference.json", "flags_not_true", "2001:db8:1::a"},
      // Later interfaces of the same name count too.
      {"same_name_twice.json", "wan", "2001:db8::9"},
      {"same_name_twice.json", "eth0", "2001:db8::7"},
      {"same_name_twice.json", "", "2001:db8::e"},
      {"wrong_types.json", "eth0", "2001:db8::3"},
      {"wrong_types.json", "", ""},
      {"not_json.txt", "eth0", ""},
  };
  // The capture spans the whole loop, so a message printed for any one of the fixtures fails the
  // check after it.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    const FakeIp ip = FakeIp::Printing(c.fixture);
    // PrintToString puts the name in quotes, which keeps the trailing space of "eth0 " and the
    // empty name visible in a failure.
    SCOPED_TRACE(testing::Message() << c.fixture << " " << testing::PrintToString(c.name));
    const IPv6Lookup lookup = GetIPV6ByInterfaceFrom(ip.path, c.name, kPlenty);
    EXPECT_EQ(lookup.address, c.want);
    EXPECT_EQ(lookup.error, "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebianTest, DecodesEveryFieldAndToleratesWrongTypes) {
  const InterfaceInfo interfaces =
      DecodeInterfaceInfo(testing_support::ReadFile(kFixtures + "two_interfaces.json"));
  // An ASSERT, since the lines below index into the list and must not run when it is shorter.
  ASSERT_EQ(interfaces.size(), 2u);
  const Interface& eth0 = interfaces[1];
  EXPECT_EQ(eth0.Ifindex, 2);
  EXPECT_EQ(eth0.Ifname, "eth0");
  EXPECT_EQ(eth0.Flags, (std::vector<std::string>{"BROADCAST", "MULTICAST", "UP", "LOWER_UP"}));
  EXPECT_EQ(eth0.Mtu, 1500);
  EXPECT_EQ(eth0.Qdisc, "fq_codel");
  EXPECT_EQ(eth0.Operstate, "UP");
  EXPECT_EQ(eth0.Group, "default");
  EXPECT_EQ(eth0.Txqlen, 1000);
  EXPECT_EQ(eth0.LinkType, "ether");
  EXPECT_EQ(eth0.Address, "52:54:00:12:34:56");
  EXPECT_EQ(eth0.Broadcast, "ff:ff:ff:ff:ff:ff");
  ASSERT_EQ(eth0.AddrInfo.size(), 5u);
  const AddrInfo& inet = eth0.AddrInfo[0];
  EXPECT_EQ(inet.Family, "inet");
  EXPECT_EQ(inet.Local, "192.0.2.10");
  EXPECT_EQ(inet.Prefixlen, 24);
  EXPECT_EQ(inet.Scope, "global");
  EXPECT_EQ(inet.Label, "eth0");
  EXPECT_EQ(inet.ValidLifeTime, 86000);
  EXPECT_EQ(inet.PreferredLifeTime, 86000);
  // Entry 0 is unmarked and entry 2 is marked, so the flag has to come from each entry's own
  // members.
  EXPECT_FALSE(inet.Mngtmpaddr);
  EXPECT_TRUE(eth0.AddrInfo[2].Mngtmpaddr);

  // A member of the wrong type leaves its field at the default (empty text, 0, false, no value)
  // and does not drop the interface or the entry around it.
  const InterfaceInfo odd =
      DecodeInterfaceInfo(testing_support::ReadFile(kFixtures + "wrong_types.json"));
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0].Ifname, "");
  EXPECT_EQ(odd[1].Ifname, "eth0");
  EXPECT_EQ(odd[1].Ifindex, 0);
  EXPECT_TRUE(odd[1].Flags.empty());
  EXPECT_EQ(odd[1].Mtu, 0);
  ASSERT_EQ(odd[1].AddrInfo.size(), 3u);
  EXPECT_EQ(odd[1].AddrInfo[0].Local, "");
  EXPECT_FALSE(odd[1].AddrInfo[1].Mngtmpaddr);
  EXPECT_EQ(odd[1].AddrInfo[2].Prefixlen, 0);
  // Having no lifetime is kept apart from a lifetime of 0, because 0 marks an address as
  // deprecated and a missing one does not.
  EXPECT_EQ(odd[1].AddrInfo[2].PreferredLifeTime, std::nullopt);

  // An interface object at the root, without the list around it, gives no interfaces at all.
  EXPECT_TRUE(DecodeInterfaceInfo(R"({"ifname":"eth0"})").empty());
}

// An address entry that qualifies, with more members after the mark.
std::string Entry(const std::string& local, const std::string& more = "") {
  // local is raw JSON including its quotes, so a case can pass escapes or broken bytes. more must
  // start with a comma; it goes after the other members, so a key repeated there acts as a later
  // duplicate. For example, more = ,"scope":"link" would override the "global" before it.
  return R"({"family":"inet6","scope":"global","mngtmpaddr":true,"local":)" + local + more + "}";
}

// The output read piece by piece picks what the interfaces decoded from all of it give: every
// reading rule (duplicates, wrong types, null, keys matched without regard to case, escapes,
// repairs) applies to the members the pick reads, and nothing else the output holds counts.
TEST(DebianTest, ReadingPieceByPiecePicksWhatTheDecodedInterfacesGive) {
  // Two qualifying entries that differ in the last group, so the result shows which list or
  // interface was taken.
  const std::string a = Entry(R"("2001:db8::a")");
  const std::string b = Entry(R"("2001:db8::b")");
  const struct {
    const char* what;
    // Concatenated JSON, often broken or repeated on purpose; a faulty end must void an address
    // that was already found, since the output counts only when it is well-formed as a whole.
    std::string output;
    std::string name;
    // Worked through for the lifetime that is too large: 9223372036854775808 is 2^63, one more
    // than a signed 64-bit integer holds, so it is ignored and the earlier 0 stands. That leaves
    // 2001:db8::1 deprecated. The text "0" on the second entry is of the wrong type and ignored as
    // well, so 2001:db8::2 stays current and wins although it comes later.
    std::string want;
  } cases[] = {
      {"plain", "[{\"ifname\":\"eth0\",\"addr_info\":[" + a + "]}]", "eth0", "2001:db8::a"},
      {"name after the addresses", "[{\"addr_info\":[" + a + "],\"ifname\":\"eth0\"}]", "eth0",
       "2001:db8::a"},
      {"a later name wins", "[{\"ifname\":\"eth0\",\"addr_info\":[" + a + "],\"ifname\":\"eth1\"}]",
       "eth0", ""},
      {"a later name of the wrong type does not",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + a +
           "],\"ifname\":5,\"ifname\":null,\"ifname\":[]}]",
       "eth0", "2001:db8::a"},
      {"a name that only begins like it", "[{\"ifname\":\"eth0x\",\"addr_info\":[" + a + "]}]",
       "eth0", ""},
      {"a name cut short", "[{\"ifname\":\"eth\",\"addr_info\":[" + a + "]}]", "eth0", ""},
      {"an escaped name", "[{\"ifname\":\"eth\\u0030\",\"addr_info\":[" + a + "]}]", "eth0",
       "2001:db8::a"},
      {"keys in another case, and with characters folding onto ASCII",
       "[{\"IfName\":\"eth0\",\"ADDR_INFO\":[{\"Family\":\"inet6\",\"\xC5\xBF"
       "cope\":\"global\",\"mngtmpaddr\":true,\"LOCAL\":\"2001:db8::c\"}]}]",
       "eth0", "2001:db8::c"},
      {"an escaped key", "[{\"ifname\":\"eth0\",\"addr\\u005finfo\":[" + a + "]}]", "eth0",
       "2001:db8::a"},
      {"a key that is longer", "[{\"ifname\":\"eth0\",\"addr_infos\":[" + a + "]}]", "eth0", ""},
      {"a later list replaces an earlier one",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + a + "],\"addr_info\":[" + b + "]}]", "eth0",
       "2001:db8::b"},
      {"a later empty list or null empties it",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + a +
           "],\"addr_info\":null},"
           "{\"ifname\":\"eth0\",\"addr_info\":[" +
           a + "],\"addr_info\":[]}]",
       "eth0", ""},
      {"a later list of the wrong type does not",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + a + "],\"addr_info\":{\"x\":[" + b +
           "]},\"addr_info\":\"x\"}]",
       "eth0", "2001:db8::a"},
      {"entries and interfaces of the wrong type",
       "[5,null,[{\"ifname\":\"eth0\",\"addr_info\":[" + b +
           "]}],{\"ifname\":\"eth0\","
           "\"addr_info\":[1,\"x\",null,[" +
           b + "]," + a + "]}]",
       "eth0", "2001:db8::a"},
      {"members nested where they do not belong",
       "[{\"ifname\":\"eth0\",\"x\":{\"ifname\":\"eth1\",\"addr_info\":[" + b +
           "]},\"addr_info\":[" +
           Entry(R"("2001:db8::a")", R"(,"x":{"local":"2001:db8::b","tentative":true})") + "]}]",
       "eth0", "2001:db8::a"},
      {"a later local wins, one of the wrong type does not",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" +
           Entry(R"("2001:db8::a")", R"(,"local":"2001:db8::b","local":7,"local":null)") + "]}]",
       "eth0", "2001:db8::b"},
      {"marks of the wrong type and later duplicates",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" +
           Entry(R"("2001:db8::a")",
                 R"(,"mngtmpaddr":"yes","tentative":1,"dadfailed":true,"dadfailed":false)") +
           "," + Entry(R"("2001:db8::b")", R"(,"mngtmpaddr":false)") + "]}]",
       "eth0", "2001:db8::a"},
      {"family and scope that only begin like them",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" +
           Entry(R"("2001:db8::a")", R"(,"family":"inet6x")") + "," +
           Entry(R"("2001:db8::b")", R"(,"scope":"global\u0000")") + "]}]",
       "eth0", ""},
      {"preferred lifetimes that are not an integer 0 leave it current",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" +
           Entry(R"("2001:db8::1")", R"(,"preferred_life_time":0)") + "," +
           Entry(R"("2001:db8::2")", R"(,"preferred_life_time":0.0)") + "]}]",
       "eth0", "2001:db8::2"},
      {"a lifetime of 0 as -0, and one undone by a later value",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" +
           Entry(R"("2001:db8::1")", R"(,"preferred_life_time":-0)") + "," +
           Entry(R"("2001:db8::2")", R"(,"preferred_life_time":0,"preferred_life_time":5)") + "]}]",
       "eth0", "2001:db8::2"},
      {"lifetimes too large for it or of the wrong type are not taken",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" +
           Entry(R"("2001:db8::1")",
                 R"(,"preferred_life_time":0,"preferred_life_time":9223372036854775808)") +
           "," + Entry(R"("2001:db8::2")", R"(,"preferred_life_time":"0")") + "]}]",
       "eth0", "2001:db8::2"},
      {"a unique-local address with an escape, and one with text after a NUL",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + Entry(R"("\u0066d00::1")") + "," +
           Entry(R"("fd00::2\u0000x")") + "," +
           Entry(R"("fd00::3")", R"(,"preferred_life_time":0)") + "]}]",
       "eth0", "fd00::1"},
      {"the best of several interfaces of the same name",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + Entry(R"("fd00::1")") +
           "]},{\"ifname\":\"eth0\","
           "\"addr_info\":[" +
           Entry(R"("2001:db8::1")", R"(,"preferred_life_time":0)") +
           "]},{\"ifname\":\"eth0\",\"addr_info\":[" + b +
           "]},{\"ifname\":\"eth0\",\"addr_info\":[" + a + "]}]",
       "eth0", "2001:db8::b"},
      {"bytes that are not UTF-8 and surrogate escapes in the address",
       "[{\"ifname\":\"eth0\",\"addr_info\":[" + Entry("\"2001:db8::\xFF\\ud800\\ud83d\\ude00\"") +
           "]}]",
       "eth0", "2001:db8::\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"a root that is not a list", "{\"ifname\":\"eth0\",\"addr_info\":[" + a + "]}", "eth0", ""},
      {"not well-formed after the address", "[{\"ifname\":\"eth0\",\"addr_info\":[" + a + "]},]",
       "eth0", ""},
      {"not well-formed at the very end", "[{\"ifname\":\"eth0\",\"addr_info\":[" + a + "]}]]",
       "eth0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const InterfaceInfo interfaces = DecodeInterfaceInfo(c.output);
    // Null means that no entry qualified, and is compared as empty text so that all the ways of
    // reading share one want.
    const AddrInfo* picked = PickIPv6(interfaces, c.name);
    EXPECT_EQ(picked != nullptr ? picked->Local : "", c.want) << "decoded whole";
    const Selection whole = SelectIPv6(c.output, c.name);
    EXPECT_EQ(whole.address, c.want);
    EXPECT_FALSE(whole.too_long);
    for (const std::size_t size : {1, 2, 3, 7}) {
      // A selector carries its state from one Feed to the next, so each piece size starts with a
      // new one.
      IPv6Selector selector(c.name);
      for (std::size_t at = 0; at < c.output.size(); at += size) {
        // substr stops at the end of the text, so the last piece may be shorter than size.
        selector.Feed(std::string_view(c.output).substr(at, size));
      }
      // The result is asked for after the last piece, because a surplus bracket at the very end
      // can still turn a found address into none.
      EXPECT_EQ(selector.Finish().address, c.want) << "in pieces of " << size;
    }
  }
}

// The bound is on the address as decoded, not on its bytes in the JSON, and it matters only for
// the address that is finally picked.
TEST(DebianTest, AnAddressPickedOverTheBoundIsTooLongAndOneNotPickedDoesNotCount) {
  // Exactly at the bound, which is still accepted; the next one is the smallest that is refused.
  const std::string longest(kMaxAddress, 'a');
  const std::string longer(kMaxAddress + 1, 'a');
  // U+FFFD in UTF-8, three bytes long: what a byte that is not valid UTF-8 is read as.
  const std::string stray = "\xEF\xBF\xBD";
  const auto output = [](const std::string& entries) {
    return "[{\"ifname\":\"eth0\",\"addr_info\":[" + entries + "]}]";
  };
  struct Want {
    std::string address;
    // Tells an address refused for its length from there being none, as address is empty in both
    // cases.
    bool too_long = false;
  };
  const struct {
    const char* what;
    std::string output;
    Want want;
  } cases[] = {
      {"the longest", output(Entry('"' + longest + '"')), {longest, false}},
      {"one byte longer", output(Entry('"' + longer + '"')), {"", true}},
      {"bytes not UTF-8, each read as three",
       output(Entry('"' + std::string(kMaxAddress / 3, '\x80') + '"')),
       {[&] {
          std::string text;
          // The division rounds down, so this many stray bytes at three bytes each stay within the
          // bound, while one more goes over it. The input is then only about a third of the bound,
          // which shows that the decoded length is what counts.
          for (std::size_t i = 0; i < kMaxAddress / 3; ++i) text += stray;
          return text;
        }(),
        false}},
      {"longer as read",
       output(Entry('"' + std::string(kMaxAddress / 3 + 1, '\x80') + '"')),
       {"", true}},
      {"passed over for a better one",
       output(Entry('"' + longer + '"', R"(,"preferred_life_time":0)") + "," +
              Entry(R"("2001:db8::1")")),
       {"2001:db8::1", false}},
      {"not qualifying", output(Entry('"' + longer + '"', R"(,"tentative":true)")), {"", false}},
      {"replaced by a later local",
       output(Entry('"' + longer + "\",\"local\":\"2001:db8::2\"")),
       {"2001:db8::2", false}},
      {"on another interface",
       "[{\"ifname\":\"eth1\",\"addr_info\":[" + Entry('"' + longer + '"') + "]}]",
       {"", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Selection got = SelectIPv6(c.output, "eth0");
    EXPECT_EQ(got.address, c.want.address);
    EXPECT_EQ(got.too_long, c.want.too_long);
  }

  // The script strips /ip from its own path and reads out.json beside it. It has to find the file
  // that way, because the directory's name is not known until FakeIp has been built.
  const FakeIp ip("exec cat \"${0%/ip}/out.json\"");
  testing_support::WriteFile((ip.dir.path / "out.json").string(),
                             output(Entry('"' + longer + '"')));
  // The same case through the full lookup: too_long turns into an error that names the program,
  // and no shortened address is given.
  const IPv6Lookup lookup = GetIPV6ByInterfaceFrom(ip.path, "eth0", kPlenty);
  EXPECT_EQ(lookup.address, "");
  EXPECT_EQ(lookup.error, ip.path + ": address too long (over 64 KiB)");
}

TEST(DebianTest, AFailingUtilityIsReportedWithItsErrorAndNoAddress) {
  // Prints to both streams before failing: the partial output must not be used, and the error text
  // must not carry what was written to stderr.
  const FakeIp failing("echo 'not shown' >&2; echo partial; exit 1");
  // $$ is the shell's own process id, so the program ends by a signal and has no exit status to
  // report.
  const FakeIp killed("kill -KILL $$");
  // exec puts sleep in the shell's place, so killing the started process leaves no sleeping child
  // behind.
  const FakeIp hung("exec sleep 30");
  // One byte more than 64 MiB, and then it would go on for ever.
  const FakeIp flooding("head -c 67108865 /dev/zero; exec sleep 30");
  const struct {
    std::string program;
    // The flooding program gets the full 60 seconds and would sleep for only 30, so it is the size
    // bound, not the time limit, that has to stop it.
    milliseconds limit;
    std::string error;  // a regular expression
  } cases[] = {
      {failing.path, kPlenty, "exit status 1"},
      {"/nonexistent/ip", kPlenty, "fork/exec /nonexistent/ip: No such file or directory"},
      {killed.path, kPlenty, "signal: killed"},
      {hung.path, milliseconds(300), "[^ ]*/ip: timed out after 300ms, killed"},
      {flooding.path, kPlenty, "[^ ]*/ip: output too large \\(over 64 MiB\\), killed"},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const IPv6Lookup lookup = GetIPV6ByInterfaceFrom(c.program, "eth0", c.limit);
    EXPECT_EQ(lookup.address, "");
    // MatchesRegex compares the whole text, so nothing may follow or precede the message. The [^
    // ]* stands for the temporary directory, whose name the table does not fix.
    EXPECT_THAT(lookup.error, testing::MatchesRegex(c.error));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller decides what is printed";
}

// The real utility, in a network namespace of our own with a virtual interface d0 carrying a
// deprecated and a current global mngtmpaddr address, a unique-local one and one without the
// mark.
constexpr char kRealIp[] = "/usr/sbin/ip";
// Exit statuses with which the child tells the parent to skip the test because the machine lacks
// something. Status 2 is a failed set-up and fails the test; 0 means that the report holds the
// result.
constexpr int kNoNamespace = 77;
constexpr int kNoVirtualInterface = 78;

// Opens without O_CREAT, as the targets are existing files under /proc. The text goes out in a
// single write, because the kernel takes an id map only as one write; a short write therefore
// counts as failure and is not continued.
bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Root needs only a network namespace; others also need a user namespace mapping them to root.
bool EnterNetworkNamespace() {
  if (::unshare(CLONE_NEWNET) == 0) return true;
  // Both ids are read before unshare: in a new user namespace without a map they would read as the
  // overflow id, and the maps below would name the wrong user.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  // The order matters: without privileges the kernel refuses gid_map until setgroups is denied.
  // Each map line reads inside, outside, count, so "0 1000 1" makes user 1000 outside appear as
  // root inside and maps nobody else.
  return WriteText("/proc/self/setgroups", "deny") &&
         WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Appends to report on failure and leaves it alone on success, so a chain of calls collects the
// messages of the steps that failed.
bool Ip(const std::vector<std::string>& args, std::string& report) {
  const proc::Result result = proc::Run(kRealIp, args, kPlenty);
  if (result.exited && result.exit_status == 0) return true;
  report += result.err + result.error + "; ";
  return false;
}

// Runs in a child process; writes what it found (or why it could not) to to_parent.
int LookUpInNamespace(int to_parent) {
  std::string report;
  if (!EnterNetworkNamespace()) {
    report = std::string("unshare: ") + std::strerror(errno);
    fd::WriteAll(to_parent, report);
    return kNoNamespace;
  }
  // Dummy interfaces need a kernel module that not every machine has; a bridge is as plain.
  if (!Ip({"link", "add", "d0", "type", "dummy"}, report) &&
      !Ip({"link", "add", "d0", "type", "bridge"}, report)) {
    // Both kinds of interface were refused here, so the report carries two messages.
    fd::WriteAll(to_parent, report);
    return kNoVirtualInterface;
  }
  // The chain stops at the first step that fails. nodad skips duplicate address detection; without
  // it the new addresses could still be tentative when looked up, and tentative ones are not
  // taken. Of the four, ::2 has no mark, fd00::1 is unique-local and ::dead has a preferred
  // lifetime of 0, which leaves 2001:db8::1.
  const bool ready =
      Ip({"link", "set", "d0", "up"}, report) &&
      Ip({"-6", "addr", "add", "2001:db8::2/64", "dev", "d0", "nodad"}, report) &&
      Ip({"-6", "addr", "add", "fd00::1/64", "dev", "d0", "mngtmpaddr", "nodad"}, report) &&
      Ip({"-6", "addr", "add", "2001:db8::1/64", "dev", "d0", "mngtmpaddr", "nodad"}, report) &&
      Ip({"-6", "addr", "add", "2001:db8::dead/64", "dev", "d0", "mngtmpaddr", "nodad",
          "preferred_lft", "0"},
         report);
  if (!ready) {
    fd::WriteAll(to_parent, report);
    return 2;
  }
  // Assigned, not appended: this drops the message left when dummy interfaces failed but a bridge
  // worked. The second lookup asks for D0 and should find nothing, which is why the parent expects
  // the text to end right after the bar.
  report = GetIPV6ByInterfaceFrom(kRealIp, "d0", kIpLimit).address + "|" +
           GetIPV6ByInterfaceFrom(kRealIp, "D0", kIpLimit).address;
  fd::WriteAll(to_parent, report);
  return 0;
}

// The work is done in a forked child because unshare changes the process that calls it, and the
// other tests must keep their own network. The child answers through a pipe with text and through
// its exit status with the kind of outcome.
TEST(DebianTest, RealIpUtilityInANetworkNamespace) {
  if (::access(kRealIp, X_OK) != 0) GTEST_SKIP() << kRealIp << " is not installed";
  int ends[2];
  // O_CLOEXEC keeps the ip processes that the child starts from inheriting the pipe.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::fflush(nullptr);  // so that the child does not write our buffered output again
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it does not run on into the remaining tests or flush and
  // tear down what belongs to the parent.
  if (pid == 0) {
    ::close(ends[0]);
    ::_exit(LookUpInNamespace(ends[1]));
  }
  ::close(ends[1]);
  std::string report;
  // Reads until end of file, which comes only because the parent has closed its own copy of the
  // write end. Reading before waiting also matters: a child with more text than the pipe holds
  // would block, and the parent would wait for it for ever.
  fd::ReadAll(ends[0], report);
  ::close(ends[0]);
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so EINTR alone is retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that died by a signal has no exit status, so the checks below would read a meaningless
  // number.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) {
    GTEST_SKIP() << "network namespaces are not available here (" << report << ")";
  }
  if (WEXITSTATUS(status) == kNoVirtualInterface) {
    GTEST_SKIP() << "no virtual interface can be created here (" << report << ")";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_EQ(report, "2001:db8::1|");
}

namespace rules {

// Falls back to a default Choice after a failed parse, so the test reports the bad text and goes
// on without reading an empty optional.
Choice Parsed(const char* text) {
  const std::optional<Choice> choice = ParseChoice(text);
  EXPECT_TRUE(choice.has_value()) << text;
  return choice.value_or(Choice{});
}

}  // namespace rules

TEST(DebianChoiceTest, EachRuleChoosesItsAddress) {
  // rules.json: a server with static, DHCPv6-like, deprecated, unique-local and link-local
  // addresses and no mark; a DHCPv6 host; a host with a fixed host part under two prefixes beside
  // a temporary, a deprecated and a unique-local one; a router's uplink with a marked address.
  const struct {
    // Either a bare word or a word with an identifier for the low 64 bits. suffix: looks for an
    // address that has this host part; host: takes what stable would choose and puts the host part
    // in. On token, stable gives 2001:db8:b::1:2, so host:::1:2:3:4 keeps 2001:db8:b:0 and yields
    // 2001:db8:b:0:1:2:3:4.
    const char* rule;
    const char* name;
    const char* want;
  } cases[] = {
      {"mngtmpaddr", "server", ""},
      {"mngtmpaddr", "router", "2001:db8:e::5"},
      {"mngtmpaddr", "token", ""},
      // A permanent address before one with a finite lifetime, the lowest of two permanent ones,
      // a global one before a unique-local one; never the deprecated or the link-local one.
      {"stable", "server", "2001:db8::5"},
      {"stable", "dhcp", "2001:db8:3::2"},
      {"stable", "token", "2001:db8:b::1:2"},
      // The marked address first, even beside one that is preferred for longer.
      {"stable", "router", "2001:db8:e::5"},
      {"stable", "many", ""},
      {"stable", "lo", ""},
      // The longest preferred lifetime among those with the host part; never the temporary,
      // deprecated or unique-local one while a global one has it.
      {"suffix:::1:2", "token", "2001:db8:b::1:2"},
      {"suffix:0:0:0:0:0:0:1:2", "token", "2001:db8:b::1:2"},
      {"suffix:::1:2", "server", ""},
      {"suffix:::5", "server", "2001:db8::5"},
      {"suffix:::5", "router", "2001:db8:e::5"},
      {"suffix:::1", "dhcp", "2001:db8:3::1"},
      // Stable's choice, with the host part given.
      {"host:::abcd", "server", "2001:db8::abcd"},
      {"host:::abcd", "router", "2001:db8:e::abcd"},
      {"host:::1:2:3:4", "token", "2001:db8:b:0:1:2:3:4"},
      {"host:::abcd", "many", ""},
  };
  const std::string output = testing_support::ReadFile(kFixtures + "rules.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rule << " " << c.name);
    EXPECT_EQ(SelectIPv6(output, c.name, rules::Parsed(c.rule)).address, c.want);
  }
}

TEST(DebianChoiceTest, StreamingAndDecodedPicksAgreeUnderEveryRule) {
  // Identifiers that some fixtures have, and every rule with ::1.
  std::vector<std::string> choices{"suffix:::1:2", "suffix:::5", "host:::abcd"};
  // Walks the rules' own list, so a rule added there is covered here too. A rule with a parse
  // function needs an identifier after its word, which ends in a colon: "suffix:" becomes
  // "suffix:::1".
  for (const Rule* rule : Rules()) {
    choices.push_back(std::string(rule->word) + (rule->parse != nullptr ? "::1" : ""));
  }
  // Takes in each file of the directory, including the one that is not JSON, so a new fixture has
  // to satisfy these checks as well.
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    const std::string output = testing_support::ReadFile(entry.path().string());
    const InterfaceInfo interfaces = DecodeInterfaceInfo(output);
    // eth0 and the empty name are tried even where a fixture has neither, which covers the names
    // that match nothing; a name met twice is merely checked twice.
    std::vector<std::string> names{"eth0", ""};
    for (const Interface& interface : interfaces) names.push_back(interface.Ifname);
    for (const std::string& text : choices) {
      const Choice choice = rules::Parsed(text.c_str());
      for (const std::string& name : names) {
        SCOPED_TRACE(testing::Message() << entry.path().filename() << " " << text << " " << name);
        const AddrInfo* picked = PickIPv6(interfaces, name, choice);
        const Selection whole = SelectIPv6(output, name, choice);
        EXPECT_EQ(picked != nullptr, !whole.address.empty());
        if (picked != nullptr) {
          // Compares the published text and not the entry's own, as they differ under host:, where
          // the picked 2001:db8::5 is published as 2001:db8::abcd.
          EXPECT_EQ(Published(*picked, choice), whole.address);
        }
        // Exactly one of address and why is filled: no result without a reason, and no reason
        // beside a result.
        EXPECT_EQ(whole.address.empty(), !whole.why.empty()) << whole.why;
      }
    }
  }
}

TEST(DebianChoiceTest, SaysWhyNoAddressQualifies) {
  const struct {
    const char* rule;
    const char* name;
    // The text names the interface and the rule, then gives one reason for each address in the
    // order of the output, and may end in a hint after a semicolon. At most eight addresses are
    // listed: many has ten, hence "and 2 more". It is empty when an address was found, as for dhcp
    // under host:::1.
    const char* why;
  } cases[] = {
      {"mngtmpaddr", "server",
       "no IPv6 address of server qualifies (rule mngtmpaddr): fd00::5 has no mngtmpaddr mark, "
       "2001:db8:1::6 has no mngtmpaddr mark, 2001:db8::9 has no mngtmpaddr mark, 2001:db8::5 "
       "has no mngtmpaddr mark, 2001:db8:2::7 has no mngtmpaddr mark, fe80::1 is link-local; "
       "DYNAMICDNS_IPV6_CHOICE=stable takes static and DHCPv6 addresses"},
      {"mngtmpaddr", "bare",
       "no IPv6 address of bare qualifies (rule mngtmpaddr): bare has no IPv6 address"},
      {"stable", "wlan9",
       "no IPv6 address of wlan9 qualifies (rule stable): there is no interface wlan9"},
      {"stable", "lo", "no IPv6 address of lo qualifies (rule stable): ::1 has scope host"},
      {"stable", "many",
       "no IPv6 address of many qualifies (rule stable): 2001:db8:f::1 is tentative, 2001:db8:f::2 "
       "failed duplicate address detection, 2001:db8:f::3 is temporary, 2001:db8:f::4 is "
       "deprecated, 2001:db8:f::5 has scope host, fe80::6 is link-local, fe80::7 is link-local, "
       "fe80::8 is link-local, and 2 more"},
      {"suffix:::1:2", "server",
       "no IPv6 address of server qualifies (rule suffix:::1:2): fd00::5 has another host part, "
       "2001:db8:1::6 has another host part, 2001:db8::9 has another host part, 2001:db8::5 has "
       "another host part, 2001:db8:2::7 is deprecated, fe80::1 is link-local; ip token set ::1:2 "
       "dev server makes the addresses from router advertisements end in ::1:2"},
      {"host:::1", "dhcp", ""},
  };
  const std::string output = testing_support::ReadFile(kFixtures + "rules.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rule << " " << c.name);
    EXPECT_EQ(SelectIPv6(output, c.name, rules::Parsed(c.rule)).why, c.why);
  }
  // Output that breaks off is named as the cause, so it is not mistaken for an interface that does
  // not exist.
  EXPECT_EQ(SelectIPv6("[{", "eth0", Choice{}).why,
            "no IPv6 address of eth0 qualifies (rule mngtmpaddr): the ip utility's output is not "
            "well-formed JSON");
  // The mngtmpaddr rule takes the first marked entry of the best kind even when it has no
  // address text, as it always did; nothing is registered, and the log hears why.
  const Selection unaddressed =
      SelectIPv6(R"([{"ifname":"eth0","addr_info":[{"family":"inet6","scope":"global",)"
                 R"("mngtmpaddr":true},)" +
                     Entry(R"("2001:db8::2")") + "]}]",
                 "eth0", Choice{});
  // The second entry has a usable address, but the first marked one was already taken, so the
  // lookup does not move on to 2001:db8::2.
  EXPECT_EQ(unaddressed.address, "");
  EXPECT_EQ(unaddressed.why,
            "no IPv6 address of eth0 qualifies (rule mngtmpaddr): the entry taken has no address "
            "text");
  // What the settings and the output bring stays one line of bounded length.
  const Selection odd = SelectIPv6(R"([{"ifname":"a\nb","addr_info":[{"family":"inet6","local":")" +
                                       std::string(500, 'x') + R"(\n","scope":"link\u2028x"}]}])",
                                   "a\nb", rules::Parsed("stable"));
  // The interface name and the address text both decode to text with a line break, and neither may
  // reach the reason as it is.
  EXPECT_EQ(odd.why.find('\n'), std::string::npos) << odd.why;
  // The address alone has 500 characters, so staying under 300 shows that long texts are cut.
  EXPECT_LT(odd.why.size(), 300u) << odd.why;
  // However many addresses and however long their texts, the text stays within the one bound that
  // the log line and the daemon's status show whole.
  std::string entries;
  // Twelve addresses of 70 characters each, from a run of "a" to a run of "l", more and longer
  // than the reason can show.
  for (int i = 0; i < 12; ++i) {
    if (i > 0) entries += ",";
    entries += R"({"family":"inet6","scope":"global","local":")" + std::string(70, 'a' + i) + "\"}";
  }
  const std::string name(70, 'n');
  const Selection many =
      SelectIPv6(R"([{"ifname":")" + name + R"(","addr_info":[)" + entries + "]}]", name,
                 rules::Parsed("suffix:::1:2"));
  // Equal to the bound, not just below it: the text is cut at the limit, with the closing dots
  // counted in.
  EXPECT_EQ(many.why.size(), kMaxWhy) << many.why;
  // A name of 70 characters is shown as its first 61 and three dots, 64 in all.
  EXPECT_TRUE(many.why.starts_with("no IPv6 address of " + std::string(61, 'n') + "... qualifies"))
      << many.why;
  EXPECT_TRUE(many.why.ends_with("...")) << many.why;
}

TEST(DebianChoiceTest, TakesTheRuleWordsAndIdentifiersAndRefusesTheRest) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"mngtmpaddr", true},
      {"stable", true},
      {"suffix:::1:2", true},
      {"suffix:::a1b2:c3ff:fed4:e5f6", true},
      {"suffix:::A1B2:C3FF:FED4:E5F6", true},
      {"host:::1", true},
      {"host:0:0:0:0:ffff:ffff:ffff:ffff", true},
      {"suffix:::0.0.1.2", true},
      {"", false},
      {"Stable", false},
      {"mngtmpaddr ", false},
      {"temporary", false},
      {"suffix:", false},
      {"suffix:::", false},    // the subnet's router anycast address, no host's own
      {"suffix:1::2", false},  // more than 64 bits
      {"suffix:0:0:0:1::", false},
      {"suffix:::1:2:3:4:5", false},
      {"suffix:::1::2", false},
      {"suffix:::g", false},
      {"suffix:1:2", false},
      {"suffix: ::1", false},
      {"suffix:::1%eth0", false},
      {"suffix:::1/64", false},
      {"host:2001:db8::1", false},
      {"prefix:::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseChoice(c.text).has_value(), c.taken);
  }
  const std::optional<Choice> choice = ParseChoice("suffix:::a1b2:c3ff:fed4:e5f6");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->rule->word, "suffix:");
  // The bytes are kept in the order they are written, so the group a1b2 becomes 0xa1 and then
  // 0xb2.
  EXPECT_EQ(choice->identifier, (Identifier{0xa1, 0xb2, 0xc3, 0xff, 0xfe, 0xd4, 0xe5, 0xf6}));
}

TEST(DebianNeighbourTest, ReadsWhetherTheMachineAnsweredOnTheLink) {
  const std::string address = "2001:db8::9";
  // rest must begin with a comma, as it continues the object after dev.
  const auto entry = [](const std::string& dst, const std::string& rest) {
    return R"({"dst":")" + dst + R"(","dev":"eth0")" + rest + "}";
  };
  const struct {
    const char* what;
    std::string output;
    // True needs both a link-layer address and a state that does not deny it: PERMANENT without an
    // lladdr is false, and so is FAILED with one. STALE counts, because the machine did answer
    // earlier.
    bool answers;
    // Reported even when the answer is no; "none" stands for no entry of this address as well as
    // for output that cannot be read.
    const char* state;
  } cases[] = {
      {"reachable",
       "[" + entry(address, R"(,"lladdr":"02:00:00:00:00:09","state":["REACHABLE"])") + "]", true,
       "REACHABLE"},
      {"stale: it answered before",
       "[" + entry(address, R"(,"lladdr":"02:00:00:00:00:09","state":["STALE"])") + "]", true,
       "STALE"},
      {"the same address written otherwise",
       "[" + entry("2001:0db8:0::9", R"(,"lladdr":"02:00:00:00:00:09","state":["DELAY"])") + "]",
       true, "DELAY"},
      {"failed", "[" + entry(address, R"(,"state":["FAILED"])") + "]", false, "FAILED"},
      {"still asking", "[" + entry(address, R"(,"state":["INCOMPLETE"])") + "]", false,
       "INCOMPLETE"},
      {"a link-layer address but failed",
       "[" + entry(address, R"(,"lladdr":"02:00:00:00:00:09","state":["FAILED"])") + "]", false,
       "FAILED"},
      {"no link-layer address", "[" + entry(address, R"(,"state":["PERMANENT"])") + "]", false,
       "PERMANENT"},
      {"another address only",
       "[" + entry("2001:db8::8", R"(,"lladdr":"02:00:00:00:00:08","state":["REACHABLE"])") + "]",
       false, "none"},
      {"no entry", "[]", false, "none"},
      {"not JSON", "2001:db8::9 dev eth0 lladdr 02:00:00:00:00:09 REACHABLE", false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Addresses are compared by value and not as text, so 2001:0db8:0::9 in the table matches
    // 2001:db8::9.
    const Neighbour neighbour = ReadNeighbour(c.output, address);
    EXPECT_EQ(neighbour.answers, c.answers);
    EXPECT_EQ(neighbour.state, c.state);
  }
}

TEST(DebianNeighbourTest, ReadsWhetherTheKernelSendsStraightOnTheLink) {
  const struct {
    const char* what;
    std::string output;
    // True only for a route that leaves by the named interface, has no gateway or via, and is of
    // type unicast or names no type.
    bool on_link;
    // Empty on the link, otherwise a short cause for the log. The host's own address gives "local"
    // and not "dev lo", so the type of the route is reported ahead of the interface.
    const char* route;
  } cases[] = {
      {"on the link",
       R"([{"dst":"2001:db8:9::99","from":"::","dev":"eth0","protocol":"kernel",)"
       R"("prefsrc":"2001:db8:9::5","metric":256,"flags":[],"pref":"medium"}])",
       true, ""},
      {"unicast named", R"([{"type":"unicast","dst":"2001:db8:9::99","dev":"eth0"}])", true, ""},
      {"through a router: a /128 and the default route",
       R"([{"dst":"2001:db8:6::99","from":"::","gateway":"fe80::1","dev":"eth0",)"
       R"("prefsrc":"2001:db8:6::6","metric":1024,"flags":[],"pref":"medium"}])",
       false, "via fe80::1"},
      {"through a router of another family",
       R"([{"dst":"2001:db8:6::99","via":{"family":"inet","host":"192.0.2.1"},"dev":"eth0"}])",
       false, "via 192.0.2.1"},
      {"the host's own address",
       R"([{"type":"local","dst":"2001:db8:9::5","from":"::","dev":"lo","table":"local"}])", false,
       "local"},
      {"out of another interface", R"([{"dst":"2001:db8:9::99","dev":"eth1"}])", false, "dev eth1"},
      {"a name that differs in case", R"([{"dst":"2001:db8:9::99","dev":"ETH0"}])", false,
       "dev ETH0"},
      {"no interface named", R"([{"dst":"2001:db8:9::99"}])", false, "unknown"},
      {"no route", "[]", false, "unknown"},
      {"not JSON", "2001:db8:9::99 dev eth0 proto kernel src 2001:db8:9::5", false, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Route route = ReadRoute(c.output, "eth0");
    EXPECT_EQ(route.on_link, c.on_link);
    EXPECT_EQ(route.route, c.route);
  }
}

// A stand-in for the ip utility under host:: `ip -json a` shows eth0 with 2001:db8:6::6/128, the
// route to 2001:db8:6::99 out of eth0 is `route`'s (printed, or the exit status when a number),
// the neighbour table has `neighbour`; every call is written to `calls`.
struct HostIp {
  // Declared first because path and calls are both built from it.
  testing_support::TempDir dir{"debian_host_test"};
  std::string path = (dir.path / "ip").string();
  std::string calls = (dir.path / "calls").string();

  HostIp(const std::string& route, const std::string& neighbour) {
    // Text made up of digits alone is an exit status: "2" becomes "exit 2", while JSON contains
    // other characters and is echoed. Both route and neighbour end up in single quotes, so neither
    // may contain one.
    const std::string route_step = route.find_first_not_of("0123456789") == std::string::npos
                                       ? "exit " + route
                                       : "echo '" + route + "'";
    // The call is logged before the case is decided, so a command that nobody expected leaves a
    // line in calls even though it exits with 9.
    testing_support::WriteFile(
        path, "#!/bin/sh\necho \"$*\" >> '" + calls + "'\ncase \"$*\" in\n" +
                  "  '-json a') echo '[{\"ifname\":\"eth0\",\"addr_info\":[{\"family\":\"inet6\","
                  "\"local\":\"2001:db8:6::6\",\"prefixlen\":128,\"scope\":\"global\","
                  "\"preferred_life_time\":3600}]}]' ;;\n" +
                  "  '-json route get 2001:db8:6::99 oif eth0') " + route_step + " ;;\n" +
                  "  '-json neigh show to 2001:db8:6::99 dev eth0') echo '" + neighbour + "' ;;\n" +
                  "  *) exit 9 ;;\nesac\n");
    fs::permissions(path, fs::perms::owner_all);
  }
};

TEST(DebianNeighbourTest, AMachineOffTheLinkIsNotAskedForAndTheLineSaysWhy) {
  // The neighbour entry is good in all the cases, which leaves the route as the one thing that can
  // change the outcome.
  const std::string reachable =
      R"([{"dst":"2001:db8:6::99","dev":"eth0","lladdr":"02:00:00:00:00:99","state":["STALE"]}])";
  // The calls expected when the lookup stops after the route. The address asked about is already
  // composed: the prefix of 2001:db8:6::6 with the host part ::99.
  const std::string asked_route = "-json a\n-json route get 2001:db8:6::99 oif eth0\n";
  const std::string head = "IPv6 host 2001:db8:6::99 (rule host:::99) ";
  const struct {
    const char* what;
    std::string route;
    std::string address;
    std::string why;
    // The complete log in order, so it also proves that the neighbour table is not consulted once
    // the route has ruled the address out.
    std::string calls;
  } cases[] = {
      // Even a neighbour entry left from before does not count off the link.
      {"through a router", R"([{"dst":"2001:db8:6::99","gateway":"fe80::1","dev":"eth0"}])", "",
       head + "is not on the link of eth0 (route via fe80::1)", asked_route},
      {"no route there", "2", "", head + "is not on the link of eth0 (route none)", asked_route},
      {"on the link", R"([{"dst":"2001:db8:6::99","dev":"eth0"}])", "2001:db8:6::99", "",
       asked_route + "-json neigh show to 2001:db8:6::99 dev eth0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each case, in its own directory, so calls starts empty.
    const HostIp ip(c.route, reachable);
    const IPv6Lookup lookup =
        GetIPV6ByInterfaceFrom(ip.path, "eth0", kPlenty, *ParseChoice("host:::99"));
    // Being off the link is no error, not even when the route command exits with 2; the cause goes
    // to why and the address stays empty.
    EXPECT_EQ(lookup.error, "");
    EXPECT_EQ(lookup.address, c.address);
    EXPECT_EQ(lookup.why, c.why);
    EXPECT_EQ(testing_support::ReadFile(ip.calls), c.calls);
  }
}

}  // namespace
}  // namespace dynamicdns::debian
