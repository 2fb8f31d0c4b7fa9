// Placeholder until the update decision lands.
#include "cmd/update.h"

namespace dynamicdns::cmd {

void configDns(bool) {}
void RunUpdate(const std::vector<std::string>&) {}
void RunDaemon(const std::vector<std::string>&) {}

}  // namespace dynamicdns::cmd
