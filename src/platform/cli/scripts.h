// The completion scripts that `completion <shell>` prints.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::cli {

// The script for shell ("bash", "zsh", "fish" or "powershell") that completes program through
// its __complete requests; empty for another shell.
std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions);

// The script for shell as written in platform/cli/completion/, embedded when the program is built,
// with its placeholders still in it: @PROG@ the program's name, @FUNC@ that name made fit for a
// function name, @REQUEST@ the completion request command. Empty for another shell.
std::string_view CompletionTemplate(std::string_view shell);

}  // namespace dynamicdns::cli
