/*
 * Fills temporary folders with files of chosen names and checks that HasHashedRoots is true only
 * where a name has the form of a hashed certificate.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/roots.h"
#include "test_support.h"

namespace dynamicdns::http {
namespace {

namespace fs = std::filesystem;

struct Folder {
  testing_support::TempDir dir{"roots_test"};
  // Declared after dir, because members are initialised in that order and this one reads dir.
  std::string path = dir.path.string();
  explicit Folder(const std::vector<std::string>& names) {
    for (const auto& entry : names) testing_support::WriteFile(dir.path / entry, "x");
  }
};

// One name of eight hex digits, a dot and decimal digits is enough. In the last row 0123abc has
// seven digits and g is not hex.
TEST(HttpRootsTest, TellsAFolderOfHashedRootsFromOtherFolders) {
  const struct {
    std::vector<std::string> names;
    bool hashed;
  } cases[] = {
      {{"ca-certificates.crt", "0123abcd.0"}, true},
      {{"ABCDEF01.12"}, true},
      {{}, false},
      {{"ca-certificates.crt", "Some_Root_CA.pem"}, false},
      {{"0123abcd.pem", "0123abc.0", "0123abcg.0", "0123abcd.", "0123abcd.0x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    const Folder folder(c.names);
    EXPECT_EQ(HasHashedRoots(folder.path), c.hashed);
  }
}

TEST(HttpRootsTest, AMissingFolderHasNone) {
  EXPECT_FALSE(HasHashedRoots("/nonexistent/roots/folder"));
}

}  // namespace
}  // namespace dynamicdns::http
