// Command-line dispatch: the input is the argument vector, words separated by NUL bytes. The
// program's own command tree runs with actions that make no request; help, completion and
// errors are written to memory, so no path ends the process.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "cmd/daemon/interval.h"
#include "cmd/root.h"
#include "platform/cli/cli.h"

using namespace dynamicdns;

namespace {

// The daemon's action checks its interval word instead of starting the timer.
void Disarm(cli::Command& command) {
  if (command.action) {
    if (command.name == "daemon") {
      command.action = [](const cli::Invocation& call) {
        const cmd::Interval interval = cmd::ParseInterval(call.words);
        FUZZ_CHECK(interval.error.empty() == (interval.period.count() > 0));
        FUZZ_CHECK(interval.error.empty() || interval.error.back() == '\n');
        return 0;
      };
    } else {
      command.action = [](const cli::Invocation&) { return 0; };
    }
  }
  for (cli::Command& child : command.children) Disarm(child);
}

std::vector<std::string> Words(std::string_view input) {
  std::vector<std::string> words;
  while (!input.empty()) {
    const auto [word, rest] = fuzz::SplitOnce(input, '\0');
    words.emplace_back(word);
    input = rest;
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cli::Command root = cmd::RootCommand();
  Disarm(root);
  std::ostringstream out;
  std::ostringstream err;
  const int status = cli::Execute(std::move(root), Words(fuzz::Text(data, size)), out, err);
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(status == 0 || !err.str().empty());
  return 0;
}
