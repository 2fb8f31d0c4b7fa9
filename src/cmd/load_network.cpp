#include "cmd/load_network.h"

#include <utility>

#include "net/module.h"
#include "platform/mem/pages.h"

namespace dynamicdns::cmd {

std::string LoadNetwork() {
  static bool first = true;
  if (std::exchange(first, false)) {
    // The code start-up ran (the YAML reader, the command-line engine) is done with; giving its
    // pages back before some thirty libraries are mapped lowers the run's peak.
    mem::DropProgramPages();
  }
  return net::Load().error;
}

}  // namespace dynamicdns::cmd
