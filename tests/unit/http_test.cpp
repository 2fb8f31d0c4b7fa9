/*
 * Drives the HTTP client against a local server that answers with a JSON account of the request it
 * received, so the tests can check what was really sent. Send runs one exchange, gathers the body
 * handed on by the client and parses it, and the tests then compare the outcome, the body and the
 * parsed account. The exchange tests start a fresh server for each test, while the TLS tests start
 * their own with certificates in a temporary folder. The proxy choice and the reading of the
 * environment are tested directly, without a server.
 */
#include "platform/http/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "http_standin.h"
#include "net/client.h"
#include "options/client.h"
#include "options/options.h"
#include "platform/http/proxy.h"
#include "test_support.h"

namespace dynamicdns::http {
namespace {

using testing_support::ReflectServer;

// The outcome and the body are kept apart because a failed exchange must also be shown to have
// handed on no body.
struct Reply {
  Outcome outcome;
  std::string body;
  nlohmann::json reflection;  // what the stand-in received, when the body is its reflection
};

// The proxies default to an empty set, so a test that wants one has to pass it.
Reply Send(const Request& request, const Limits& limits = {},
           const ProxyEnvironment& proxies = {}) {
  Reply reply;
  reply.outcome = net::PerformHttpWithProxies(
      request,
      [&](std::string_view piece) {
        reply.body.append(piece);
        return true;
      },
      limits, proxies);
  // A body that is not JSON, an empty one included, becomes a discarded value instead of an
  // exception, so failed exchanges can be returned and examined too.
  reply.reflection = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  return reply;
}

// Sets nothing but the URL; the method stays at the default of Request, which the first exchange
// test shows to be GET.
Request Get(const std::string& url) {
  Request request;
  request.url = url;
  return request;
}

Request PostJson(const std::string& url, const std::string& body) {
  return Request{
      .method = "POST", .url = url, .body = body, .headers = {"Content-Type: application/json"}};
}

// A port of 127.0.0.1 on which nothing listens.
int UnusedPort() {
  // The port in the address is left at zero, so bind lets the system pick a free one, getsockname
  // tells which, and closing the socket without ever listening leaves it unused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(HttpProxyTest, ChoosesByScheme_NeverForLoopback_AndHonoursNoProxy) {
  const ProxyEnvironment environment{
      .http_proxy = "http://proxy.example:3128",
      .https_proxy = "tls-proxy.example:8443",
      .no_proxy =
          " internal.example, .corp.example,*.wild.example ,10.0.0.0/8,192.0.2.7,"
          "[2001:db8::1]:8080, service.example:8443,2001:db8:ff::/48,,",
  };
  struct Case {
    const char* scheme;
    const char* host;
    const char* port;
    const char* proxy;
  };
  const Case cases[] = {
      {"http", "example.com", "80", "http://proxy.example:3128"},
      {"https", "example.com", "443", "http://tls-proxy.example:8443"},  // no scheme: http
      // loopback never
      {"http", "localhost", "80", ""},
      {"http", "LocalHost", "80", ""},
      {"https", "127.0.0.1", "443", ""},
      {"http", "127.200.0.9", "80", ""},
      {"http", "[::1]", "80", ""},
      {"http", "[::ffff:127.0.0.1]", "80", ""},
      {"http", "128.0.0.1", "80", "http://proxy.example:3128"},
      // a name covers itself and its subdomains, a leading dot or *. only subdomains
      {"http", "internal.example", "80", ""},
      {"http", "a.b.INTERNAL.example", "80", ""},
      {"http", "notinternal.example", "80", "http://proxy.example:3128"},
      {"http", "corp.example", "80", "http://proxy.example:3128"},
      {"http", "x.corp.example", "80", ""},
      {"http", "wild.example", "80", "http://proxy.example:3128"},
      {"http", "a.wild.example", "80", ""},
      // addresses and blocks
      {"http", "10.20.30.40", "80", ""},
      {"http", "11.0.0.1", "80", "http://proxy.example:3128"},
      {"http", "192.0.2.7", "80", ""},
      {"http", "192.0.2.8", "80", "http://proxy.example:3128"},
      {"http", "[2001:db8:ff::5]", "80", ""},
      {"http", "[2001:db8:fe::5]", "80", "http://proxy.example:3128"},
      // entries with a port cover only that port
      {"http", "[2001:db8::1]", "8080", ""},
      {"http", "[2001:db8::1]", "80", "http://proxy.example:3128"},
      {"https", "service.example", "8443", ""},
      {"https", "service.example", "443", "http://tls-proxy.example:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scheme << "://" << c.host << ":" << c.port);
    EXPECT_EQ(ChooseProxy(environment, c.scheme, c.host, c.port), c.proxy);
  }

  EXPECT_EQ(ChooseProxy({.http_proxy = "http://p:1", .https_proxy = "", .no_proxy = ""}, "https",
                        "example.com", "443"),
            "")
      << "an https request never takes the HTTP proxy";
  // A lone star, even with blanks around it, exempts a host that no entry names.
  EXPECT_EQ(ChooseProxy({.http_proxy = "http://p:1", .https_proxy = "", .no_proxy = " * "}, "http",
                        "example.com", "80"),
            "");
}

// The three variables show one case each: both spellings set, where upper case wins; upper case
// set but empty, where lower case is used; and upper case not set at all.
TEST(HttpProxyTest, UpperCaseVariablesWinUnlessEmpty) {
  setenv("HTTP_PROXY", "http://upper:1", 1);
  setenv("http_proxy", "http://lower:1", 1);
  setenv("HTTPS_PROXY", "", 1);
  setenv("https_proxy", "http://lower-tls:1", 1);
  unsetenv("NO_PROXY");
  setenv("no_proxy", "lower.example", 1);
  const ProxyEnvironment read = ReadProxyEnvironment();
  // The environment belongs to the whole process, so the variables are removed before the checks
  // and cannot reach later tests.
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  EXPECT_EQ(read.http_proxy, "http://upper:1");
  EXPECT_EQ(read.https_proxy, "http://lower-tls:1");
  EXPECT_EQ(read.no_proxy, "lower.example");
}

// GoogleTest builds the fixture anew for each test, so each gets its own server process.
class HttpExchangeTest : public testing::Test {
 protected:
  ReflectServer server_{{}};
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to use port 0.
  void SetUp() override { ASSERT_NE(server_.Port(), 0) << "the stand-in did not start"; }
};

// libcurl sends an Accept header of its own unless told not to, which is why its absence is
// checked. Accept-Encoding has to be there, since the client offers gzip and unpacks it.
TEST_F(HttpExchangeTest, GetCarriesOnlyTheClientDefaults) {
  Limits limits;
  limits.user_agent = "probe/1.0";
  const Reply reply = Send(Get(server_.Url("/ip")), limits);
  ASSERT_TRUE(reply.outcome.answered) << reply.outcome.error;
  EXPECT_EQ(reply.outcome.status, 200);
  const auto& headers = reply.reflection["headers"];
  EXPECT_EQ(reply.reflection["method"], "GET");
  EXPECT_EQ(headers["user-agent"], "probe/1.0");
  EXPECT_EQ(headers["accept-encoding"], "gzip");
  EXPECT_FALSE(headers.contains("accept"));
  EXPECT_FALSE(headers.contains("content-type"));
  EXPECT_FALSE(headers.contains("content-length"));
}

// ClientSettings replaces the CA file and the user agent with the values of the build and leaves
// max_requests at the default of Limits.
TEST(HttpClientSettingsTest, TheBuildsCaFileAndUserAgent) {
  const Limits limits = options::ClientSettings();
  EXPECT_EQ(limits.ca_file, options::kCaFile);
  EXPECT_EQ(limits.user_agent, "dynamicdns/" + std::string(options::kVersion));
  EXPECT_EQ(limits.max_requests, Limits{}.max_requests);
}

TEST_F(HttpExchangeTest, PostSendsBodyWithItsLengthAndNothingElse) {
  const std::string body(3000, 'x');  // large enough that libcurl would add Expect on its own
  const Reply reply = Send(PostJson(server_.Url("/register"), body));
  ASSERT_TRUE(reply.outcome.answered) << reply.outcome.error;
  const auto& headers = reply.reflection["headers"];
  EXPECT_EQ(reply.reflection["method"], "POST");
  EXPECT_EQ(reply.reflection["body"], body);
  EXPECT_EQ(headers["content-length"], "3000");
  EXPECT_EQ(headers["content-type"], "application/json");
  EXPECT_FALSE(headers.contains("expect"));

  // A POST without a body must still state a length of 0. It must not carry a content type either,
  // though libcurl would add a form type to a POST by default.
  Request empty_post = Get(server_.Url("/register"));
  empty_post.method = "POST";
  const Reply empty = Send(empty_post);
  ASSERT_TRUE(empty.outcome.answered) << empty.outcome.error;
  EXPECT_EQ(empty.reflection["headers"]["content-length"], "0");
  EXPECT_FALSE(empty.reflection["headers"].contains("content-type"));
}

// Being answered means that a final reply came, not that it reports success, so status 500 counts
// and its body is handed on.
TEST_F(HttpExchangeTest, AnyStatusIsAnAnswerAndGzipIsDecoded) {
  const Reply error = Send(Get(server_.Url("/status/500")));
  EXPECT_TRUE(error.outcome.answered);
  EXPECT_EQ(error.outcome.status, 500);
  EXPECT_EQ(error.reflection["target"], "/status/500");

  const Reply packed = Send(Get(server_.Url("/gzip")));
  EXPECT_TRUE(packed.outcome.answered);
  // The target can be read only if the body was unpacked first, because the compressed bytes would
  // not parse as JSON.
  EXPECT_EQ(packed.reflection["target"], "/gzip") << packed.body;
}

// The value comes back as text without the blanks and tab around it, and is empty when the header
// is missing. In the last row %3F and %3D keep the retry-after of 7 inside the redirect's target,
// while the plain 5 belongs to the redirect itself; getting 7 shows which reply was read.
TEST_F(HttpExchangeTest, TheFinalReplysRetryAfterIsHandedBackTrimmed) {
  const struct {
    const char* target;
    const char* retry_after;
  } cases[] = {
      {"/status/503?retry-after=120", "120"},
      {"/status/429?retry-after=%20%09Sun,%2006%20Nov%201994%2008:49:37%20GMT%20",
       "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"/status/200?retry-after=5", "5"},  // whether it counts is the caller's to judge
      {"/status/503", ""},
      {"/status/503?retry-after=1&retry-after=2", "1, 2"},  // as one field, which reads as none
      // Only the final reply's: a redirect's own is not carried over.
      {"/redirect/302?to=/status/503&retry-after=5", ""},
      {"/redirect/307?to=/status/503%3Fretry-after%3D7&retry-after=5", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply reply = Send(Get(server_.Url(c.target)));
    ASSERT_TRUE(reply.outcome.answered) << reply.outcome.error;
    EXPECT_EQ(reply.outcome.retry_after, c.retry_after);
  }
}

// Starts from a POST with a body each time: 301, 302 and 303 turn it into a GET without the body,
// while 307 and 308 repeat it as it was.
TEST_F(HttpExchangeTest, RedirectsChangeTheMethodByStatus) {
  struct Case {
    int status;
    const char* method;
    bool body_kept;
  };
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false},
      {307, "POST", true}, {308, "POST", true},
  };
  for (const auto& c : cases) {
    const std::string url = server_.Url("/redirect/" + std::to_string(c.status) + "?to=/after");
    const Reply reply = Send(PostJson(url, R"({"a":1})"));
    ASSERT_TRUE(reply.outcome.answered) << c.status << ": " << reply.outcome.error;
    EXPECT_EQ(reply.outcome.status, 200) << c.status;
    EXPECT_EQ(reply.reflection["target"], "/after") << c.status << " (only the final body)";
    EXPECT_EQ(reply.reflection["method"], c.method) << c.status;
    EXPECT_EQ(reply.reflection["body"], c.body_kept ? R"({"a":1})" : "") << c.status;
    // A length left over from the first request would announce a body that the following GET does
    // not send, so the header has to go together with the body.
    EXPECT_EQ(reply.reflection["headers"].contains("content-length"), c.body_kept) << c.status;
  }
}

// With nowhere to go, the reply counts as answered and keeps its redirect status, and its own body
// is handed on, unlike that of a redirect which is followed.
TEST_F(HttpExchangeTest, ARedirectWithAnEmptyLocationIsTheFinalReply) {
  for (const char* status : {"301", "302", "307"}) {
    SCOPED_TRACE(status);
    const std::string target = std::string("/redirect/") + status + "?to=";
    const Reply reply = Send(PostJson(server_.Url(target), R"({"a":1})"));
    ASSERT_TRUE(reply.outcome.answered) << reply.outcome.error;
    EXPECT_EQ(reply.outcome.status, std::stol(status));
    EXPECT_EQ(reply.reflection["target"], target) << "its own body is handed on";
  }
  // A location made of blanks alone counts as empty too.
  const Reply blank = Send(Get(server_.Url("/redirect/308?to=%20%20")));
  ASSERT_TRUE(blank.outcome.answered) << blank.outcome.error;
  EXPECT_EQ(blank.outcome.status, 308);
  EXPECT_EQ(blank.reflection["target"], "/redirect/308?to=%20%20");
}

// The number counts the redirects left: /chain/9 takes nine redirects and one last request, ten in
// all, and ends at /chain/0. /chain/10 would need an eleventh request, so it fails.
TEST_F(HttpExchangeTest, AtMostTenRequestsAcrossRedirects) {
  const Reply nine = Send(Get(server_.Url("/chain/9")));
  ASSERT_TRUE(nine.outcome.answered) << nine.outcome.error;
  EXPECT_EQ(nine.reflection["target"], "/chain/0");

  const Reply ten = Send(Get(server_.Url("/chain/10")));
  EXPECT_FALSE(ten.outcome.answered);
  EXPECT_EQ(ten.body, "") << "a redirect's own body is never handed on";
}

TEST_F(HttpExchangeTest, UnusableUrlsFailWithoutARequest) {
  for (const std::string& url :
       {std::string("/register"), std::string("register.example:8090/register"),
        std::string("ftp://127.0.0.1:" + std::to_string(server_.Port()) + "/"),
        std::string("http:///path"), std::string("")}) {
    EXPECT_FALSE(Send(Get(url)).outcome.answered) << url;
  }
  const Reply ftp = Send(Get(server_.Url("/redirect/302?to=ftp://127.0.0.1/x")));
  EXPECT_FALSE(ftp.outcome.answered) << "redirects go to http and https only";

  // Here the URL is fine and the connection fails, which must leave a reason in the error.
  const Reply refused = Send(Get("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"));
  EXPECT_FALSE(refused.outcome.answered);
  EXPECT_FALSE(refused.outcome.error.empty());
}

TEST_F(HttpExchangeTest, ProxyIsChosenForEveryRequestIncludingRedirects) {
  // 0.0.0.0 is not a loopback address, so it is proxied; were it not, the connection would go to
  // this machine (port 9, where nothing listens) and never leave it.
  const ProxyEnvironment proxies{.http_proxy = "127.0.0.1:" + std::to_string(server_.Port()),
                                 .https_proxy = "",
                                 .no_proxy = ""};
  const Reply proxied = Send(Get("http://0.0.0.0:9/ip"), {}, proxies);
  ASSERT_TRUE(proxied.outcome.answered) << proxied.outcome.error;
  // A client sends the full URL to a proxy and only the path to a server, so the form of the
  // target tells which way the request went.
  EXPECT_EQ(proxied.reflection["target"], "http://0.0.0.0:9/ip");

  const Reply direct = Send(Get(server_.Url("/ip")), {}, proxies);
  EXPECT_EQ(direct.reflection["target"], "/ip") << "loopback is never proxied";

  // The first request goes straight to loopback and the second through the proxy, which works only
  // if the choice is made again for the new host.
  const Reply redirected =
      Send(Get(server_.Url("/redirect/302?to=http://0.0.0.0:9/after")), {}, proxies);
  ASSERT_TRUE(redirected.outcome.answered) << redirected.outcome.error;
  EXPECT_EQ(redirected.reflection["target"], "http://0.0.0.0:9/after");

  ProxyEnvironment excluded = proxies;
  excluded.no_proxy = "0.0.0.0";
  // With the host exempted the request goes direct to port 9 and fails, so the earlier answer can
  // only have come through the proxy.
  EXPECT_FALSE(Send(Get("http://0.0.0.0:9/ip"), {}, excluded).outcome.answered);
}

// Every user name starts with Ux0 and every piece of a password with Sx, so two searches find even
// a fragment left behind when a text is cut at a blank, a quote, a # or a ://.
TEST_F(HttpExchangeTest, AnErrorNeverHoldsAProxysUserInformation) {
  // Every proxy is on this machine and none can be parsed or reached: the request goes nowhere.
  // The error says why, without the user information, whatever characters it holds.
  const std::string users[] = {"Ux0:Sx1",         "Ux0:Sx1 Sx2",  "Ux0:Sx1#Sx2",
                               "Ux0:Sx1'Sx2",     "Ux0:Sx1\"Sx2", "Ux0 Sx1:Sx2@Sx3 Sx4",
                               "Ux0:Sx1://Sx2 x", "Ux0:Sx1\tSx2"};
  // Port 1 makes a well-formed proxy address that cannot be reached, and 99999 is beyond 65535,
  // the highest port, so the address itself is refused. Both ways of failing write an error.
  for (const std::string port : {"1", "99999"}) {
    for (const std::string& user : users) {
      const std::string proxy = "http://" + user + "@127.0.0.1:" + port;
      SCOPED_TRACE(proxy);
      const Reply direct = Send(Get("http://0.0.0.0:9/register"), {}, {proxy, proxy, ""});
      const Reply redirected =
          Send(Get(server_.Url("/redirect/307?to=http://0.0.0.0:9/register")), {}, {proxy, "", ""});
      for (const Outcome& outcome : {direct.outcome, redirected.outcome}) {
        EXPECT_FALSE(outcome.answered);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_EQ(outcome.error.find("Ux0"), std::string::npos) << outcome.error;
        EXPECT_EQ(outcome.error.find("Sx"), std::string::npos) << outcome.error;
      }
    }
  }
}

// An exchange cut off by limits.total counts as unanswered. Half a second replaces the much longer
// default to keep the test short.
TEST_F(HttpExchangeTest, AStalledReplyEndsAtTheTotalLimit) {
  Limits limits;
  limits.total = std::chrono::milliseconds(500);
  const Reply reply = Send(Get(server_.Url("/stall-body")), limits);
  EXPECT_FALSE(reply.outcome.answered);
}

struct TlsCase {
  const char* certificate;
  bool trusted;
};

// Only the first certificate may be accepted. The other rows each spoil one thing, the issuer, the
// host name or the validity period, so a check that was left out would show up as a single failing
// row.
TEST(HttpTlsTest, CertificatesAreVerifiedAgainstTheGivenRoots) {
  const testing_support::TempDir folder("http_test");
  const std::string dir = folder.path.string();
  const TlsCase cases[] = {
      {"server", true}, {"other_ca", false}, {"wrong_host", false}, {"expired", false}};
  for (const auto& c : cases) {
    const ReflectServer server({"--tls", dir, "--certificate", c.certificate});
    ASSERT_NE(server.Port(), 0);
    Limits limits;
    // The test does not write ca.pem itself: it gives the folder to the script with --tls and uses
    // the file only after Port() has shown that the server is up.
    limits.ca_file = dir + "/ca.pem";
    const Reply reply = Send(Get(server.Url("/ip", "https")), limits);
    EXPECT_EQ(reply.outcome.answered, c.trusted) << c.certificate << ": " << reply.outcome.error;
    // No part of a body may be handed on from a server whose certificate was refused.
    EXPECT_EQ(reply.body.empty(), !c.trusted) << c.certificate;

    // Only the accepted certificate can show a difference here, as the others already fail with
    // the test's own root.
    if (c.trusted) {
      Limits system_roots;
      system_roots.ca_file = "";
      EXPECT_FALSE(Send(Get(server.Url("/ip", "https")), system_roots).outcome.answered)
          << "the test CA is not among the system's roots";
    }
  }
}

// The second exchange redirects from https to https with the same server and limits and succeeds,
// so the refusal of the first is due to the change of scheme and not to redirects under TLS as
// such.
TEST(HttpTlsTest, ARedirectFromHttpsToHttpIsNeverFollowed) {
  const testing_support::TempDir folder("downgrade");
  const std::string dir = folder.path.string();
  const ReflectServer secure({"--tls", dir});
  const ReflectServer plain({});
  ASSERT_NE(secure.Port(), 0);
  ASSERT_NE(plain.Port(), 0);
  Limits limits;
  limits.ca_file = dir + "/ca.pem";

  const Reply downgraded =
      Send(Get(secure.Url("/redirect/302?to=" + plain.Url("/after"), "https")), limits);
  EXPECT_FALSE(downgraded.outcome.answered);
  EXPECT_EQ(downgraded.outcome.error, "refused a redirect from https to http");
  EXPECT_EQ(downgraded.body, "");

  const Reply secured =
      Send(Get(secure.Url("/redirect/302?to=" + secure.Url("/after", "https"), "https")), limits);
  ASSERT_TRUE(secured.outcome.answered) << secured.outcome.error;
  EXPECT_EQ(secured.reflection["target"], "/after");
}

// Reaching the port is not enough: the handshake has a limit of its own, which must end the
// exchange long before the total one does, and with an error that names it.
TEST(HttpTlsTest, AHandshakeThatNeverEndsFailsAtTheHandshakeLimit) {
  const testing_support::TempDir folder("http_test");
  const std::string dir = folder.path.string();
  const ReflectServer server({"--tls", dir, "--stall"});
  ASSERT_NE(server.Port(), 0);
  Limits limits;
  limits.ca_file = dir + "/ca.pem";
  limits.handshake = std::chrono::milliseconds(300);
  const Reply reply = Send(Get(server.Url("/ip", "https")), limits);
  EXPECT_FALSE(reply.outcome.answered);
  // The total limit (60 s) is far away: only the handshake limit can have ended it.
  EXPECT_EQ(reply.outcome.error, "TLS handshake timeout");
}

}  // namespace
}  // namespace dynamicdns::http
