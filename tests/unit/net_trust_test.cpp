#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "net/trust.h"
#include "test_support.h"

namespace dynamicdns::net {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A folder of this account's (below the temporary folder, root's with the sticky bit) holding
// lib/m.so, the file most cases look for.
struct Layout {
  testing_support::TempDir dir{"trust_test"};
  fs::path root = fs::canonical(dir.path);
  Layout() {
    fs::create_directory(root / "lib");
    testing_support::WriteFile(root / "lib" / "m.so", "x");
    chmod((root / "lib" / "m.so").c_str(), 0644);
  }
  // A folder that every account may write to.
  fs::path Open(const std::string& name) const {
    fs::create_directory(root / name);
    chmod((root / name).c_str(), 0777);
    return root / name;
  }
};

TEST(NetTrustTest, FollowsThePathAsTheKernelDoesAndChecksEveryFolderPassed) {
  using Kind = Trust::Kind;
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::function<void(const Layout&)> make;
    std::string path;  // below the layout's folder, unless it starts with "!" (taken as it is)
    Kind kind;
    std::string text;  // the resolved path (kTrusted) or the reason (kRefused), below the folder
    bool needs_root = false;
  } cases[] = {
      {"a file of ours", [](const Layout&) {}, "lib/m.so", Kind::kTrusted, "lib/m.so"},
      {"a missing file", [](const Layout&) {}, "lib/none.so", Kind::kMissing, ""},
      {"a missing folder", [](const Layout&) {}, "none/m.so", Kind::kMissing, ""},
      {"a relative path", [](const Layout&) {}, "!lib/m.so", Kind::kMissing, ""},
      {"a file where a folder is wanted", [](const Layout&) {}, "lib/m.so/x", Kind::kMissing, ""},
      {"a folder at the end", [](const Layout&) {}, "lib", Kind::kRefused,
       "lib is not a regular file"},
      {"others may write the file",
       [](const Layout& l) { chmod((l.root / "lib" / "m.so").c_str(), 0646); }, "lib/m.so",
       Kind::kRefused, "lib/m.so is writable by other accounts"},
      {"the group may write a folder",
       [](const Layout& l) { chmod((l.root / "lib").c_str(), 0775); }, "lib/m.so", Kind::kRefused,
       "lib is writable by other accounts"},
      {"a relative link to a file",
       [](const Layout& l) { fs::create_symlink("../lib/m.so", l.root / "lib" / "link.so"); },
       "lib/link.so", Kind::kTrusted, "lib/m.so"},
      {"an absolute link to a file",
       [](const Layout& l) { fs::create_symlink(l.root / "lib" / "m.so", l.root / "abs.so"); },
       "abs.so", Kind::kTrusted, "lib/m.so"},
      // ".." after a link leads to the parent of the link's target, not back to the link's folder.
      {"a name .. after a linked folder",
       [](const Layout& l) {
         fs::create_directories(l.root / "real" / "sub");
         fs::create_directory(l.root / "real" / "lib");
         fs::copy_file(l.root / "lib" / "m.so", l.root / "real" / "lib" / "m.so");
         fs::remove(l.root / "lib" / "m.so");
         fs::create_directory_symlink("real/sub", l.root / "via");
       },
       "via/../lib/m.so", Kind::kTrusted, "real/lib/m.so"},
      {"a link to a folder others may write",
       [](const Layout& l) {
         fs::copy_file(l.root / "lib" / "m.so", l.Open("open") / "m.so");
         fs::create_directory_symlink("open", l.root / "linked");
       },
       "linked/m.so", Kind::kRefused, "open is writable by other accounts"},
      {"a link held in a folder others may write",
       [](const Layout& l) { fs::create_symlink("../lib/m.so", l.Open("open") / "link.so"); },
       "open/link.so", Kind::kRefused, "open is writable by other accounts"},
      {"a loop of links",
       [](const Layout& l) {
         fs::create_symlink("b", l.root / "a");
         fs::create_symlink("a", l.root / "b");
       },
       "a/m.so", Kind::kMissing, ""},
      {"a sticky folder of root's that everyone may write",
       [](const Layout& l) { chmod((l.root / "lib").c_str(), 01777); }, "lib/m.so", Kind::kTrusted,
       "lib/m.so", true},
      {"another account's file",
       [](const Layout& l) { chown((l.root / "lib" / "m.so").c_str(), kNobody, kNobody); },
       "lib/m.so", Kind::kRefused, "lib/m.so is owned by another account", true},
      {"a sticky folder of another account's that everyone may write",
       [](const Layout& l) {
         chown((l.root / "lib").c_str(), kNobody, kNobody);
         chmod((l.root / "lib").c_str(), 01777);
       },
       "lib/m.so", Kind::kRefused, "lib is owned by another account", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;  // only root can hand a file to another account
    const Layout layout;
    c.make(layout);
    const std::string prefix = layout.root.string() + "/";
    const std::string path = c.path.starts_with('!') ? c.path.substr(1) : prefix + c.path;
    const Trust trust = CheckTrust(path, geteuid());
    EXPECT_EQ(trust.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::kTrusted ? trust.path : trust.error,
              c.text.empty() ? "" : prefix + c.text);
  }
}

TEST(NetTrustTest, TrustsTheFilesOfTheAccountItIsGivenAndNoOtherAccounts) {
  const Layout layout;
  const fs::path file = layout.root / "lib" / "m.so";
  uid_t owner = geteuid();
  if (owner == 0) {  // root's folders and another account's file
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    owner = kNobody;
  }
  EXPECT_EQ(CheckTrust(file, owner).kind, Trust::Kind::kTrusted);
  const Trust other = CheckTrust(file, owner + 1);
  EXPECT_EQ(other.kind, Trust::Kind::kRefused);
  EXPECT_TRUE(other.error.ends_with(" is owned by another account")) << other.error;
}

}  // namespace
}  // namespace dynamicdns::net
