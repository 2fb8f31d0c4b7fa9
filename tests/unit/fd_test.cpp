/*
 * Exercises the descriptor helpers against real pipes and temporary files. Bytes go through the
 * kernel and are compared as whole strings, so a lost, repeated or misplaced piece shows. The
 * failure cases use a pipe end opened for the opposite direction, or a pipe where an offset is
 * needed, and read errno straight after the call.
 */
#include "platform/fd/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "test_support.h"

namespace dynamicdns::fd {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Pipe {
  Fd read;
  Fd write;
};

Pipe MakePipe() {
  // The expectation below doesn't stop the function, so after a failed pipe2 both ends hold -1
  // rather than stray numbers.
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {Fd(ends[0]), Fd(ends[1])};
}

// More than a pipe holds at once, so that both helpers go round their loops.
const std::string kLarge = [] {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i) text += std::to_string(i) + ",";
  return text;
}();

TEST(FdTest, WriteAllAndReadAllCarryEveryByteThroughAPipe) {
  Pipe pipe = MakePipe();
  // Writing needs its own thread: once the pipe is full the writer blocks until someone reads.
  std::thread writer([&] {
    EXPECT_TRUE(WriteAll(pipe.write.Get(), kLarge));
    // The reader sees end of file only once the write end is closed; without this ReadAll would
    // wait on and join would never be reached.
    pipe.write.Reset();
  });
  // The prefix shows that ReadAll appends and leaves earlier content in place.
  std::string got = "kept:";
  const bool read = ReadAll(pipe.read.Get(), got);
  writer.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(got, "kept:" + kLarge);
}

TEST(FdTest, ReadAllStopsOneByteBeyondTheLimit) {
  // One byte over the limit lets a caller tell a file that is too long from one that just fits:
  // with limit 5, "abcde" gives 5 bytes and "abcdefgh" gives 6. Both calls return true.
  const struct {
    const char* name;
    std::string content;
    std::size_t limit;
    std::string got;
  } cases[] = {
      {"shorter", "abc", 5, "abc"},
      {"exactly the limit", "abcde", 5, "abcde"},
      {"longer", "abcdefgh", 5, "abcdef"},
      {"empty", "", 0, ""},
      {"longer than a zero limit", "a", 0, "a"},
      {"much longer", kLarge, 20'000, kLarge.substr(0, 20'001)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path / "file";
    WriteFile(path, c.content);
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string got;
    EXPECT_TRUE(ReadAll(file.Get(), got, c.limit));
    EXPECT_EQ(got, c.got);
  }
}

TEST(FdTest, WriteAllAtWritesFromTheOffsetWhateverThePosition) {
  TempDir dir;
  const auto path = dir.path / "file";
  WriteFile(path, "0123456789");
  const Fd plain(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(plain);
  // A write that followed the file position would land on "89" instead of offset 2.
  ASSERT_EQ(::lseek(plain.Get(), 8, SEEK_SET), 8);
  EXPECT_TRUE(WriteAllAt(plain.Get(), "ab", 2));
  EXPECT_TRUE(WriteAllAt(plain.Get(), kLarge, 10));
  EXPECT_EQ(ReadFile(path), "01ab456789" + kLarge);
}

TEST(FdTest, FailuresAreReportedWithErrno) {
  Pipe pipe = MakePipe();
  std::string got;
  // Cleared before each call so that a value left by an earlier one can't satisfy the check.
  errno = 0;
  EXPECT_FALSE(ReadAll(pipe.write.Get(), got));
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_FALSE(WriteAll(pipe.read.Get(), "x"));
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_FALSE(WriteAllAt(pipe.write.Get(), "x", 0));
  EXPECT_EQ(errno, ESPIPE);
  // Nothing to write is no write at all, and no failure.
  EXPECT_TRUE(WriteAll(pipe.read.Get(), ""));
}

}  // namespace
}  // namespace dynamicdns::fd
