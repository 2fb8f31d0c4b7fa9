// Placeholder until the command tree lands.
#include "cmd/root.h"

namespace dynamicdns::cmd {

int Main(int, char**) { return 0; }
void Execute(int, char**) {}

}  // namespace dynamicdns::cmd
