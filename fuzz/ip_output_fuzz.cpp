// Output of `ip -json a`: the input is an interface name, a line break, and the utility's
// output. Under every rule (and under the name read as a rule, when it is one), the address
// picked as the output is read piece by piece is the one picked from the interfaces decoded from
// the whole of it, or the pick says it is too long; and when nothing is picked, the pick says
// why.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "tools/debian/debian.h"

using namespace dynamicdns;

namespace {

void Check(const debian::InterfaceInfo& interfaces, std::string_view output,
           const std::string& name, const debian::Choice& choice) {
  const debian::AddrInfo* picked = debian::PickIPv6(interfaces, name, choice);
  const std::string local = picked != nullptr ? picked->Local : std::string();
  const bool too_long = local.size() > debian::kMaxAddress;

  const debian::Selection whole = debian::SelectIPv6(output, name, choice);
  FUZZ_CHECK(whole.too_long == too_long);
  // Only the mngtmpaddr rule takes an entry whose text is no address, an empty one included.
  FUZZ_CHECK(whole.address.empty() == (picked == nullptr || too_long || local.empty()));
  FUZZ_CHECK(whole.address ==
             (picked == nullptr || too_long ? std::string() : debian::Published(*picked, choice)));
  FUZZ_CHECK(whole.why.empty() == (picked != nullptr && !local.empty()));

  // The same output in pieces of a few bytes, as a pipe might hand it over.
  debian::IPv6Selector selector(name, choice);
  for (std::size_t at = 0; at < output.size(); at += 1 + at % 7) {
    selector.Feed(output.substr(at, 1 + at % 7));
  }
  const debian::Selection pieces = selector.Finish();
  FUZZ_CHECK(pieces.too_long == whole.too_long && pieces.address == whole.address &&
             pieces.why == whole.why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [name_text, output] = fuzz::SplitOnce(fuzz::Text(data, size), '\n');
  const std::string name(name_text);
  const debian::InterfaceInfo interfaces = debian::DecodeInterfaceInfo(output);
  std::vector<debian::Choice> choices;
  for (const debian::Rule* rule : debian::Rules()) {
    const std::string word(rule->word);
    choices.push_back(*debian::ParseChoice(rule->parse != nullptr ? word + "::1" : word));
  }
  if (const std::optional<debian::Choice> named = debian::ParseChoice(name)) {
    choices.push_back(*named);
  }
  for (const debian::Choice& choice : choices) Check(interfaces, output, name, choice);
  return 0;
}
