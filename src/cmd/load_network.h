// Loading the network module for a run that is about to send something.
#pragma once

#include <string>

namespace dynamicdns::cmd {

// Loads the network module (once per process); returns the fatal path's error text when it
// cannot be loaded, else the empty text.
std::string LoadNetwork();

}  // namespace dynamicdns::cmd
