#include "cmd/root.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/update.h"
#include "config/config.h"
#include "platform/cli/cli.h"
#include "platform/json/json.h"
#include "platform/log/log.h"
#include "tools/ip/ip.h"

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kProgramName = "dynamicdns";
// The address goes through the JSON string writer, so a quote or a backslash in the echo
// service's reply cannot change the shape of the line; a real address is written unchanged.
constexpr std::string_view kIPv4Head = R"({"code": 0,"msg":  "", "data":)";
constexpr std::string_view kIPv4Tail = "}";

void runIPv4() {
  const std::string address = ip::GetIPv4();
  std::cout << kIPv4Head << json::Quote(address) << kIPv4Tail << std::flush;
}

cli::Command subcommand(std::string_view name, cli::Action action) {
  cli::Command cmd;
  cmd.name = std::string(name);
  cmd.action = std::move(action);
  return cmd;
}

}  // namespace

cli::Command RootCommand() {
  cli::Command root;
  root.name = std::string(kProgramName);
  root.flags = {{"toggle", 't', "Help message for toggle"}};
  root.children = {
      subcommand("version", [](const cli::Invocation&) {}),
      subcommand("update", [](const cli::Invocation& call) { RunUpdate(call.words); }),
      subcommand("daemon", [](const cli::Invocation& call) { RunDaemon(call.words); }),
      subcommand("ipv4", [](const cli::Invocation&) { runIPv4(); }),
  };
  return root;
}

namespace {

void execute(cli::Command root, int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Everything the command line engine writes to standard error ends the program (an error and
  // the usage after it); it goes out through the log so that the journal files it as an error.
  std::ostringstream err;
  const int status = cli::Execute(std::move(root), args, std::cout, err);
  log::Write(log::Priority::Error, err.str());
  if (status != 0) {
    std::cout.flush();
    std::exit(status);
  }
}

}  // namespace

int Main(int argc, char** argv) {
  cli::Command root = RootCommand();
  config::LoadEmbeddedConfig();
  execute(std::move(root), argc, argv);
  return 0;
}

void Execute(int argc, char** argv) { execute(RootCommand(), argc, argv); }

}  // namespace dynamicdns::cmd
