// Helpers the unit tests share: a temporary folder, reading and writing whole files, a fixture
// that reads times in UTC, and the program's own command tree with its actions replaced.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "cmd/root.h"
#include "platform/cli/cli.h"

namespace dynamicdns::testing_support {

namespace fs = std::filesystem;

// A new, empty folder below the system's temporary folder; removed with its content at the end.
struct TempDir {
  fs::path path;
  explicit TempDir(std::string_view prefix = "dynamicdns_test") {
    std::string name = (fs::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (::mkdtemp(name.data()) != nullptr) path = name;
  }
  ~TempDir() {
    if (!path.empty()) fs::remove_all(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The whole content of a file; the empty text when it cannot be read.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates or truncates the file and writes text into it.
inline void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fixture whose tests read and write dates in UTC, whatever the machine's zone: TZ is set for
// each test and unset after it.
class UtcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// What a replaced action receives: the command's name and its invocation.
using FakeAction = std::function<int(const std::string& name, const cli::Invocation& call)>;

// The program's command tree (cmd::RootCommand) with every action replaced by `action`, so
// that running it makes no request and ends no process.
inline cli::Command ProgramTree(const FakeAction& action) {
  cli::Command root = cmd::RootCommand();
  const std::function<void(cli::Command&)> replace = [&](cli::Command& command) {
    if (command.action) {
      command.action = [action, name = command.name](const cli::Invocation& call) {
        return action(name, call);
      };
    }
    for (cli::Command& child : command.children) replace(child);
  };
  replace(root);
  return root;
}

}  // namespace dynamicdns::testing_support
