#include "cmd/root.h"

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/daemon/daemon.h"
#include "cmd/load_network.h"
#include "cmd/output.h"
#include "cmd/update.h"
#include "config/config.h"
#include "platform/json/quote.h"
#include "platform/log/log.h"
#include "tools/ip/ip.h"

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kProgramName = "dynamicdns";
// The address goes through the JSON string writer, so a quote or a backslash in the echo
// service's reply cannot change the shape of the line; a real address is written unchanged.
constexpr std::string_view kIPv4Head = R"({"code": 0,"msg":  "", "data":)";
constexpr std::string_view kIPv4Tail = "}";
constexpr std::string_view kConfigFailure = "Fatal error config file: While parsing config: ";

int RunIPv4() {
  if (const std::string error = LoadNetwork(); !error.empty()) {
    return Fail(kFatalExitStatus, log::Stamped(error));
  }
  Print(std::string(kIPv4Head) + json::Quote(ip::GetIPv4()) + std::string(kIPv4Tail));
  return 0;
}

cli::Command Subcommand(std::string_view name, cli::Action action) {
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
      Subcommand("version", [](const cli::Invocation&) { return 0; }),
      Subcommand("update", [](const cli::Invocation& call) { return RunUpdate(call.words); }),
      Subcommand("daemon", [](const cli::Invocation& call) { return RunDaemon(call.words); }),
      Subcommand("ipv4", [](const cli::Invocation&) { return RunIPv4(); }),
  };
  return root;
}

int Execute(int argc, char** argv) {
  cli::Command root = RootCommand();
  const config::LoadResult loaded = config::LoadEmbeddedConfig();
  if (!loaded.error.empty()) {
    return Fail(kAbnormalExitStatus, std::string(kConfigFailure) + loaded.error + "\n");
  }
  Print(loaded.startup_line);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Everything the command-line engine writes to standard error comes with the end of the
  // program (an error and the usage after it); it goes out through the log so that the journal
  // files it as an error.
  std::ostringstream err;
  const int exit_status = cli::Execute(std::move(root), args, std::cout, err);
  std::cout.flush();
  log::Write(log::Priority::Error, err.str());
  return exit_status;
}

}  // namespace dynamicdns::cmd
