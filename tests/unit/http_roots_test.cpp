#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/roots.h"

namespace dynamicdns::http {
namespace {

namespace fs = std::filesystem;

struct Folder {
  std::string path;
  explicit Folder(const std::vector<std::string>& names) {
    std::string name = (fs::temp_directory_path() / "roots_test.XXXXXX").string();
    path = ::mkdtemp(name.data());
    for (const auto& entry : names) std::ofstream(fs::path(path) / entry) << "x";
  }
  ~Folder() { fs::remove_all(path); }
};

TEST(HasHashedRoots, TellsAFolderOfHashedRootsFromOtherFolders) {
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
    const Folder folder(c.names);
    EXPECT_EQ(HasHashedRoots(folder.path), c.hashed) << testing::PrintToString(c.names);
  }
}

TEST(HasHashedRoots, AMissingFolderHasNone) {
  EXPECT_FALSE(HasHashedRoots("/nonexistent/roots/folder"));
}

}  // namespace
}  // namespace dynamicdns::http
