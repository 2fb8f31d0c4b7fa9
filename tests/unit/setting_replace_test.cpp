// ReplaceFile against what the crash runs left behind: faults they found, one test per finding.
#include "model/setting_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace dynamicdns {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::size_t EntryCount(const fs::path& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

// A write killed between creating its temporary file and renaming it left that file behind,
// under a new random name each time, so such leftovers piled up without bound. The temporary
// file now has one fixed name, and the next write takes a leftover over.
TEST(SettingReplaceTest, NextWriteTakesOverALeftoverTemporaryFile) {
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  WriteFile(path, "old");
  WriteFile(dir.path / ".setting.json.tmp", "half a write from a killed run");

  const model::ReplaceResult result = model::ReplaceFile(path, "new");
  EXPECT_TRUE(result.replaced) << result.error;
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(EntryCount(dir.path), 2u);  // the file and the lock file
  EXPECT_FALSE(fs::exists(dir.path / ".setting.json.tmp"));
}

// The leftover check must not take a writer at work for a leftover: that writer holds the lock
// file, so this write waits a bounded time, gives way, and both files stay as they are.
TEST(SettingReplaceTest, AWriterAtWorkIsLeftAlone) {
  TempDir dir;
  const fs::path path = dir.path / "setting.json";
  const fs::path temp = dir.path / ".setting.json.tmp";
  WriteFile(path, "old");
  WriteFile(temp, "another writer's");
  const fs::path lock = dir.path / ".setting.json.lock";
  WriteFile(lock, "");
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  const model::ReplaceResult result = model::ReplaceFile(path, "new");
  ::close(fd);
  EXPECT_FALSE(result.replaced);
  EXPECT_NE(result.error.find(".setting.json.lock"), std::string::npos) << result.error;
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(ReadFile(temp), "another writer's");
}

}  // namespace
}  // namespace dynamicdns
