#include "business/dns/md5.h"

#include <gtest/gtest.h>

namespace dynamicdns::dns {
namespace {

TEST(Md5Test, Md5ValueIsLowerCaseHexOfTheBytes) {
  const struct {
    std::string_view text;
    std::string_view digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"\xe4\xb8\xad", "aed1dfbc31703955e64806b799b67645"},  // U+4E2D as UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Md5Value(c.text), c.digest);
  }
}

}  // namespace
}  // namespace dynamicdns::dns
