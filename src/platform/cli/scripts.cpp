/*
 * Fills a shell's completion template by plain text replacement.
 */
#include "platform/cli/scripts.h"

#include "platform/cli/complete.h"
#include "platform/text/text.h"

namespace dynamicdns::cli {
namespace {

// Turns each byte other than an ASCII letter, digit or underscore into an underscore: "my-app"
// gives "my_app".
std::string FunctionName(std::string_view program) {
  std::string name(program);
  for (char& c : name) {
    const bool word_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word_char) c = '_';
  }
  return name;
}

}  // namespace

std::string CompletionScript(std::string_view shell, std::string_view program, bool descriptions) {
  std::string script(CompletionTemplate(shell));
  text::ReplaceAll(script, "@REQUEST@", descriptions ? kCompleteName : kCompleteNoDescName);
  text::ReplaceAll(script, "@FUNC@", FunctionName(program));
  // The name goes in last, so the earlier replacements cannot touch placeholder-like text inside
  // it.
  text::ReplaceAll(script, "@PROG@", program);
  return script;
}

}  // namespace dynamicdns::cli
