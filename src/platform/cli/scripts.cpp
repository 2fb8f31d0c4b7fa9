#include "platform/cli/scripts.h"

#include "platform/cli/complete.h"

namespace dynamicdns::cli {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string functionName(std::string_view program) {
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
  replaceAll(script, "@REQUEST@", descriptions ? kCompleteName : kCompleteNoDescName);
  replaceAll(script, "@FUNC@", functionName(program));
  replaceAll(script, "@PROG@", program);
  return script;
}

}  // namespace dynamicdns::cli
