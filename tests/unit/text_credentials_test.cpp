#include <gtest/gtest.h>

#include <string>

#include "platform/text/credentials.h"

namespace dynamicdns::text {
namespace {

TEST(TextCredentialsTest, UserInformationIsRemovedFromEveryUrl) {
  struct Case {
    std::string text;
    std::string clean;
  };
  const Case cases[] = {
      {"Unsupported proxy syntax in 'http://user:password@127.0.0.1:99999'",
       "Unsupported proxy syntax in 'http://127.0.0.1:99999'"},
      {"http://user@host/path and socks5h://a:b@[::1]:1080",
       "http://host/path and socks5h://[::1]:1080"},
      {"url: https://u:p%40ss@host:8443/x?y=z#f\"", "url: https://host:8443/x?y=z#f\""},
      {"x://a:p@ss@host", "x://host"},         // the last @ ends the user information
      {"http://u:pa/ss@host", "http://host"},  // a slash in the password hides nothing
      {"mail someone@example.net", "mail someone@example.net"},  // not a URL
      {"http://host/a@b", "http://b"},  // removing too much is no harm in a message
      {"http://host/ https://host2", "http://host/ https://host2"},
      {"://@", "://"},
      {"", ""},
      // The user information ends at the last "@" before the host, whatever it holds: a blank,
      // a "#", a quote, a line break, a "://" that starts no URL.
      {"Unsupported proxy syntax in 'http://user:pass word@127.0.0.1:1'",
       "Unsupported proxy syntax in 'http://127.0.0.1:1'"},
      {"in 'http://u:pa#ss@127.0.0.1:1'", "in 'http://127.0.0.1:1'"},
      {"in 'http://u:it's@127.0.0.1:1'", "in 'http://127.0.0.1:1'"},
      {"in \"http://u:a\"b c\"@127.0.0.1:1\"", "in \"http://127.0.0.1:1\""},
      {"http://u:one\ntwo@host/", "http://host/"},
      {"http://u:x://y@host/", "http://host/"},
      {"http://u:p w@host and 'https://v:q r@other:1'", "http://host and 'https://other:1'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutCredentials(c.text), c.clean) << c.text;
  }
}

}  // namespace
}  // namespace dynamicdns::text
