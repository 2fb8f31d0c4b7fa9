// The completion scripts that `completion <shell>` prints.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::cli {

// The script for shell ("bash", "zsh", "fish" or "powershell") that completes program through
// its __complete requests; empty for another shell.
std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions);

}  // namespace dynamicdns::cli
