#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/mem/pages.h"

namespace dynamicdns::mem {
namespace {

// The resident kB of this test program's mappings of its own file, read-only and writable.
struct Resident {
  long read_only = 0;
  long writable = 0;
};

Resident ProgramResident() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  const std::string program(self, static_cast<std::size_t>(length));
  std::ifstream smaps("/proc/self/smaps");
  Resident resident;
  long* current = nullptr;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream words(line);
    std::string first, perms, offset, device, inode, path;
    words >> first;
    if (first == "Rss:") {
      long kb = 0;
      words >> kb;
      if (current != nullptr) *current += kb;
    } else if (first.find('-') != std::string::npos &&
               words >> perms >> offset >> device >> inode) {
      words >> path;
      current = path != program   ? nullptr
                : perms[1] == 'w' ? &resident.writable
                                  : &resident.read_only;
    }
  }
  return resident;
}

TEST(MemPagesTest, GivesBackCodePagesKeepsDataAndTheProgramRunsOn) {
  static int written = 0;
  written = 42;  // a page of the writable segment, changed since start
  const Resident before = ProgramResident();
  ASSERT_GT(before.read_only, 0);
  DropProgramPages();
  const Resident after = ProgramResident();
  EXPECT_LT(after.read_only, before.read_only / 2);
  EXPECT_GE(after.writable, before.writable);
  EXPECT_EQ(written, 42);
  // The code dropped comes back on use: a second reading goes through the same functions.
  EXPECT_GT(ProgramResident().read_only, 0);
}

}  // namespace
}  // namespace dynamicdns::mem
