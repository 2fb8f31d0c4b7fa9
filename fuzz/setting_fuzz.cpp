// Settings file contents: decoding never fails hard, and what the program writes back reads as
// the same record and is written the same way again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "model/setting.h"
#include "platform/json/json.h"

using namespace dynamicdns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const model::Setting decoded = model::DecodeSetting(fuzz::Text(data, size));
  const std::string written = model::EncodeSetting(decoded);
  FUZZ_CHECK(json::Parse(written).has_value());
  FUZZ_CHECK(written.back() == '}');

  const model::Setting reread = model::DecodeSetting(written);
  FUZZ_CHECK(model::EncodeSetting(reread) == written);
  return 0;
}
