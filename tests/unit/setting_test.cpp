#include "model/setting.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "model/setting_replace.h"
#include "platform/fd/fd.h"
#include "test_support.h"

namespace dynamicdns::model {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// One stamped log line about the failure, ending in the reason.
MATCHER_P(LogLineEndingIn, reason, "") {
  return testing::Value(arg, testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:"
                                                   "[0-9]{2} settings not saved: [^\n]*\n")) &&
         arg.ends_with(std::string(reason) + "\n");
}

// What a write leaves in the folder: the file and the lock file writers take turns on.
const std::vector<std::string> kSettingAndLock{".setting.json.lock", "setting.json"};

// The place of the file at path, links resolved.
Place PlaceOf(const fs::path& path) {
  FoundPlace found = FindPlace(path);
  EXPECT_TRUE(found.place) << found.error;
  return found.place ? std::move(*found.place) : Place{};
}

Compose Fixed(std::string content) {
  return [content] { return Composed{content, {}}; };
}

// Watches a file for the events in mask; Events() tells which came since the last call.
struct Watch {
  fd::Fd fd{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
  Watch(const fs::path& path, uint32_t mask) {
    EXPECT_TRUE(fd);
    EXPECT_GE(::inotify_add_watch(fd.Get(), path.c_str(), mask), 0) << path;
  }
  uint32_t Events() const {
    alignas(inotify_event) char buffer[4096];
    uint32_t seen = 0;
    for (;;) {
      const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
      if (n <= 0) return seen;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        seen |= event->mask;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

const Setting kFull{.Enabled = true,
                    .EnabledIPv4 = true,
                    .EnabledIPv6 = false,
                    .Name = "home",
                    .Domain = "example.com",
                    .Interface = "eth0",
                    .DomainList = std::vector<std::string>{"a.example", "b&c"},
                    .Ipv6 = "2001:db8::5",
                    .Ipv4 = "203.0.113.9",
                    .License = "<key>",
                    .Sn = "SN1"};

TEST(SettingTest, RoundTripKeepsKnownKeysInOrderAndDropsForeignOnes) {
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  fs::copy_file(fs::path(DYNAMICDNS_FIXTURES_DIR) / "settings/foreign_keys.json", path);
  Setting setting = ReadSetting(path);
  EXPECT_EQ(setting.Name, "home");
  EXPECT_EQ(setting.Ipv4, "198.51.100.7");
  setting.Ipv4 = "203.0.113.9";
  setting.Ipv6 = "2001:db8::5";
  EXPECT_TRUE(WriteSetting(path, setting));
  EXPECT_EQ(ReadFile(path),
            ReadFile(fs::path(DYNAMICDNS_FIXTURES_DIR) / "settings/foreign_keys.written.json"));
}

TEST(SettingTest, EncodesEveryFieldWithTheFileEscapes) {
  EXPECT_EQ(EncodeSetting(kFull),
            "{\n"
            "\t\"enabled\": true,\n"
            "\t\"enabledIPv4\": true,\n"
            "\t\"enabledIPv6\": false,\n"
            "\t\"name\": \"home\",\n"
            "\t\"domain\": \"example.com\",\n"
            "\t\"interface\": \"eth0\",\n"
            "\t\"domainList\": [\n"
            "\t\t\"a.example\",\n"
            "\t\t\"b\\u0026c\"\n"
            "\t],\n"
            "\t\"ipv6\": \"2001:db8::5\",\n"
            "\t\"ipv4\": \"203.0.113.9\",\n"
            "\t\"license\": \"\\u003ckey\\u003e\",\n"
            "\t\"sn\": \"SN1\"\n"
            "}");
  EXPECT_EQ(DecodeSetting(EncodeSetting(kFull)).DomainList, kFull.DomainList);
}

TEST(SettingTest, DomainListAbsentEmptyOrFilledIsWrittenBackAsRead) {
  const struct {
    const char* content;
    const char* written;
  } cases[] = {
      {R"({"name":"a"})", "\t\"domainList\": null,\n"},
      {R"({"domainList":null})", "\t\"domainList\": null,\n"},
      {R"({"domainList":[]})", "\t\"domainList\": [],\n"},
      {R"({"domainList":["x.org"]})", "\t\"domainList\": [\n\t\t\"x.org\"\n\t],\n"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(EncodeSetting(DecodeSetting(c.content)), testing::HasSubstr(c.written))
        << c.content;
  }
}

TEST(SettingTest, ReadsWithTheJsonRules) {
  const Setting capital = DecodeSetting(R"({"Name":"host","DOMAIN":"example.com"})");
  EXPECT_EQ(capital.Name, "host");
  EXPECT_EQ(capital.Domain, "example.com");

  const Setting wrong = DecodeSetting(
      R"({"enabled":true,"enabledIPv4":"true","enabledIPv6":true,"name":"h","ipv6":"::1"})");
  EXPECT_FALSE(wrong.EnabledIPv4);
  EXPECT_TRUE(wrong.Enabled);
  EXPECT_TRUE(wrong.EnabledIPv6);
  EXPECT_EQ(wrong.Name, "h");
  EXPECT_EQ(wrong.Ipv6, "::1");

  // One odd byte in a text must not cost the whole file.
  const Setting odd = DecodeSetting("{\"license\":\"k\xFFy\",\"name\":\"h\"}");
  EXPECT_EQ(odd.License, "k\xEF\xBF\xBDy");
  EXPECT_EQ(odd.Name, "h");

  EXPECT_EQ(EncodeSetting(DecodeSetting("{\"name\":\"h\"")), EncodeSetting(Setting{}));
  EXPECT_EQ(EncodeSetting(DecodeSetting("\xEF\xBB\xBF{\"name\":\"h\"}")), EncodeSetting(Setting{}));
}

TEST(SettingWatchedTest, ReadsTheWatchedMembersAsAWholeReadDoes) {
  const std::string large_list = R"({"interface":"eth1","enabledIPv6":true,"domainList":[)" +
                                 std::string(kMaxSettingSize / 3, ' ') + R"(""]})";
  const std::string too_large = R"({"interface":"eth1","enabledIPv6":true,"x":")" +
                                std::string(kMaxSettingSize, 'a') + R"("})";
  const std::vector<std::string> cases = {
      R"({"enabled":true,"enabledIPv4":true,"enabledIPv6":true,"interface":"eth0"})",
      R"({"ENABLEDIPV4":true,"Interface":"eth0","interface":"eth1","enabledipv6":true})",
      // K (KELVIN SIGN) folds onto k: no watched key has one, but no crash and no match.
      "{\"interfac\xE2\x84\xAA\":\"eth9\",\"interface\":\"eth2\"}",
      R"({"enabledIPv4":"true","enabledIPv6":1,"interface":null})",
      R"({"interface":["eth0"],"enabledIPv4":{"enabledIPv4":true},"enabledIPv6":[true]})",
      R"({"x":{"interface":"eth9","enabledIPv6":true},"interface":"eth3"})",
      R"({"interface":"eth0","enabledIPv4":true,"enabledIPv4":false})",
      R"({"interface":"e\u0074h\"0","enabledIPv6":true})",
      "{\"interface\":\"" + std::string(600, 'n') + "\"}",
      R"(["interface","eth0"])",
      R"({"interface":"eth0","enabledIPv4":true)",
      "\xEF\xBB\xBF{\"interface\":\"eth0\"}",
      std::string("{\"interface\":\"eth0\"}\0", 21),
      "",
      large_list,
      too_large,
  };
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  for (const std::string& content : cases) {
    SCOPED_TRACE(content.substr(0, 80));
    WriteFile(path, content);
    testing::internal::CaptureStderr();
    const Setting whole = ReadSetting(path);
    testing::internal::GetCapturedStderr();
    const Setting watched = ReadWatchedSetting(path);
    EXPECT_EQ(watched.EnabledIPv4, whole.EnabledIPv4);
    EXPECT_EQ(watched.EnabledIPv6, whole.EnabledIPv6);
    // What lies past a few hundred bytes of a name is not kept: no interface is named so.
    EXPECT_EQ(watched.Interface, whole.Interface.substr(0, watched.Interface.size()));
    EXPECT_EQ(watched.Interface.size() < 256, whole.Interface.size() < 256);
    EXPECT_EQ(watched.Name, "");
    EXPECT_EQ(watched.DomainList, std::nullopt);
  }
  EXPECT_EQ(ReadWatchedSetting((dir.path / "missing.json").string()).Interface, "");
}

TEST(SettingTest, MissingOrUnreadableFileReadsAsZeroAndIsNotCreated) {
  TempDir dir;
  const fs::path missing = dir.path / "setting.json";
  testing::internal::CaptureStderr();
  EXPECT_EQ(EncodeSetting(ReadSetting(missing)), EncodeSetting(Setting{}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the usual first run: no fault
  EXPECT_FALSE(fs::exists(missing));

  // A folder that is not there holds no file either, and is no fault.
  const fs::path nowhere = dir.path / "nowhere" / "setting.json";
  testing::internal::CaptureStderr();
  EXPECT_EQ(EncodeSetting(ReadSetting(nowhere)), EncodeSetting(Setting{}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));

  // Anything but a regular file (here a folder) is unreadable, and says so in one line.
  testing::internal::CaptureStderr();
  EXPECT_EQ(EncodeSetting(ReadSetting(dir.path)), EncodeSetting(Setting{}));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::MatchesRegex("[0-9/]{10} [0-9:]{8} settings not read: read "
                                    "[^\n]*: not a regular file\n"));
}

TEST(SettingWriteTest, NewFileIsPrivateAndNoTemporaryFileIsLeft) {
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  const mode_t old_umask = ::umask(0);  // a new file must not take 0666 or 0777 from the umask
  const bool written = WriteSetting(path, kFull);
  ::umask(old_umask);
  EXPECT_TRUE(written);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path), EncodeSetting(kFull));
  EXPECT_EQ(Entries(dir.path), kSettingAndLock);
}

TEST(SettingWriteTest, ReplacedFileKeepsItsModeAndOwner) {
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // Only root may hand a file to another owner; others keep their own.
  const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? 4321 : ::getegid();
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
  EXPECT_TRUE(WriteSetting(path, kFull));
  EXPECT_EQ(ModeOf(path), 0644u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(ReadFile(path), EncodeSetting(kFull));
  EXPECT_EQ(Entries(dir.path), kSettingAndLock);
}

TEST(SettingWriteTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  TempDir dir;
  fs::create_directory(dir.path / "real");
  const fs::path target = dir.path / "real" / "stored.json";
  WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const fs::path link = dir.path / "setting.json";
  fs::create_symlink("real/stored.json", link);

  EXPECT_TRUE(WriteSetting(link, kFull));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/stored.json");
  EXPECT_EQ(ReadFile(target), EncodeSetting(kFull));
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Entries(dir.path / "real"),
            (std::vector<std::string>{".stored.json.lock", "stored.json"}));
}

TEST(SettingWriteTest, FailureIsOneLogLineAndLeavesEverythingAsItWas) {
  TempDir dir;
  // Even root cannot create a file below a regular file.
  const fs::path blocker = dir.path / "file";
  WriteFile(blocker, "keep");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteSetting(blocker / "setting.json", kFull));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), LogLineEndingIn("Not a directory"));
  EXPECT_EQ(ReadFile(blocker), "keep");

  // Nor rename a file over a directory: the temporary file must be gone afterwards.
  const fs::path occupied = dir.path / "setting.json";
  fs::create_directory(occupied);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteSetting(occupied, kFull));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), LogLineEndingIn("Is a directory"));
  EXPECT_EQ(Entries(dir.path),
            (std::vector<std::string>{".setting.json.lock", "file", "setting.json"}));
}

// Whatever sits at the lock file's or the temporary file's name is never followed, opened for
// writing or waited on: the write fails in one line and nothing else changes.
TEST(SettingWriteTest, NothingAtTheLockOrTemporaryNameIsFollowed) {
  const struct {
    const char* name;
    const char* kind;
    const char* reason;
  } cases[] = {
      {".setting.json.lock", "fifo", "not a regular file"},
      {".setting.json.lock", "link", "Too many levels of symbolic links"},
      {".setting.json.lock", "folder", "Is a directory"},
      {".setting.json.tmp", "fifo", "File exists"},
      {".setting.json.tmp", "link", "File exists"},
      {".setting.json.tmp", "folder", "File exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    TempDir dir;
    const fs::path path = dir.path / "setting.json";
    const fs::path victim = dir.path / "victim";
    const fs::path odd = dir.path / c.name;
    WriteFile(path, "old");
    if (std::string(c.kind) == "fifo") {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    }
    if (std::string(c.kind) == "link") fs::create_symlink(victim, odd);
    if (std::string(c.kind) == "folder") fs::create_directory(odd);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteSetting(path, kFull));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), LogLineEndingIn(c.reason));
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_FALSE(fs::exists(victim));
  }
}

// Opening a FIFO or a device can have effects of its own (a device may act on being opened), so
// the kind of what is at the settings path is decided before anything opens it: reading reports
// it as not a regular file and the in-place writer gives up, and neither opens it.
TEST(SettingFileTest, NothingButARegularFileIsOpened) {
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "a link to a FIFO" : "a FIFO at the path");
    TempDir dir;
    const fs::path path = dir.path / "setting.json";
    const fs::path fifo = through_link ? dir.path / "fifo" : path;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    if (through_link) fs::create_symlink("fifo", path);
    // With a reader, an open for writing would succeed too, and show.
    const fd::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    const Watch watch(fifo, IN_OPEN);

    testing::internal::CaptureStderr();
    SettingFile file;
    EXPECT_EQ(EncodeSetting(ReadSetting(path, file)), EncodeSetting(Setting{}));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::MatchesRegex("[0-9/]{10} [0-9:]{8} settings not read: read "
                                      "[^\n]*/(setting\\.json|fifo): not a regular file\n"));
    EXPECT_EQ(watch.Events() & IN_OPEN, 0u) << "opened to be read";

    const ReplaceResult written = RewriteInPlace(PlaceOf(path), Fixed("{}"), "folder refused");
    EXPECT_FALSE(written.replaced);
    EXPECT_EQ(written.error, "folder refused");
    EXPECT_EQ(watch.Events() & IN_OPEN, 0u) << "opened to be written";
  }
}

// The in-place rewrite writes the new bytes over the old ones and cuts the file to their length;
// identical content is not written at all.
TEST(SettingWriteTest, InPlaceRewriteLeavesExactlyTheNewContent) {
  const std::string old = EncodeSetting(kFull);
  Setting changed = kFull;
  changed.Ipv4 = "198.51.100.200";
  const struct {
    const char* name;
    std::string content;
    bool modified;
  } cases[] = {
      {"longer", EncodeSetting(changed), true},
      {"shorter", EncodeSetting(Setting{}), true},
      {"identical", old, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.path / "setting.json";
    WriteFile(path, old);
    const Watch watch(path, IN_MODIFY);
    const ReplaceResult result = RewriteInPlace(PlaceOf(path), Fixed(c.content), "refused");
    EXPECT_TRUE(result.replaced);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(ReadFile(path), c.content);
    EXPECT_EQ((watch.Events() & IN_MODIFY) != 0, c.modified);
    EXPECT_EQ(result.notes.size(), c.modified ? 1u : 0u);
  }
}

// A rewrite that cannot get the room for its content (here a file size limit, as a full file
// system would) must fail before it writes anything: the old content stays whole.
TEST(SettingWriteTest, InPlaceRewriteWithoutRoomLeavesTheOldContentWhole) {
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  const std::string old = EncodeSetting(Setting{});
  WriteFile(path, old);
  const Place place = PlaceOf(path);
  const std::string larger(4 * old.size(), ' ');

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limit = saved;
  limit.rlim_cur = old.size() + 1;
  const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const ReplaceResult result = RewriteInPlace(place, Fixed(larger), "refused");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, handler);

  EXPECT_FALSE(result.replaced);
  EXPECT_EQ(result.error, "reserve space for " + path.string() + ": File too large");
  EXPECT_EQ(ReadFile(path), old);
}

// The rename and the in-place writers exclude each other: while one holds the file, the other
// waits, gives up after its bounded wait and writes nothing.
TEST(SettingWriteTest, RenameAndInPlaceWritersExcludeEachOther) {
  using Writer = std::function<ReplaceResult(const Place&, const Compose&)>;
  const Writer by_rename = [](const Place& place, const Compose& compose) {
    return ReplaceFile(place, compose);
  };
  const Writer in_place = [](const Place& place, const Compose& compose) {
    return RewriteInPlace(place, compose, "refused");
  };
  const struct {
    const char* name;
    Writer holder;
    Writer waiter;
  } cases[] = {
      {"the rename writer holds, the in-place one waits", by_rename, in_place},
      {"the in-place writer holds, the rename one waits", in_place, by_rename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.path / "setting.json";
    WriteFile(path, "old");
    const Place place = PlaceOf(path);

    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ReplaceResult held;
    std::thread holder([&] {
      held = c.holder(place, [&] {
        inside.set_value();
        released.wait();
        return Composed{"first", {}};
      });
    });
    const bool entered =
        inside.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    bool waiter_composed = false;
    ReplaceResult waited;
    if (entered) {
      waited = c.waiter(place, [&] {
        waiter_composed = true;
        return Composed{"second", {}};
      });
    }
    release.set_value();
    holder.join();
    ASSERT_TRUE(entered) << held.error;

    EXPECT_FALSE(waiter_composed);
    EXPECT_FALSE(waited.replaced);
    EXPECT_EQ(waited.error, "lock " + path.string() + ": Resource temporarily unavailable");
    EXPECT_TRUE(held.replaced) << held.error;
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(Entries(dir.path), kSettingAndLock);
  }
}

}  // namespace
}  // namespace dynamicdns::model
