#include "platform/http/exchange.h"

#include <curl/curl.h>

#include <exception>

#include "platform/http/handles.h"
#include "platform/http/roots.h"
#include "platform/text/text.h"

namespace dynamicdns::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr long kKeepAliveSeconds = 30;
constexpr std::string_view kConnectTimeout = "connection timed out";
constexpr std::string_view kHandshakeTimeout = "TLS handshake timeout";

struct Transfer {
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  Limits limits;
  Clock::time_point started;
  std::optional<Clock::time_point> handshake_began;
  bool location_seen = false;              // with a target, in the headers of the latest reply
  bool headers_ended = false;              // the latest reply's header block is complete
  std::optional<std::string> retry_after;  // the latest reply's Retry-After, when it has one
  std::optional<bool> deliver;             // decided at the first piece of body
  std::string timeout;                     // why the progress check gave up
};

// Whether the latest reply is a redirect that is followed; its body never reaches the sink.
bool IsFollowedRedirect(const Transfer& t, long status) {
  return IsRedirect(status) && t.location_seen;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (text::StartsWithNoCase(line, "HTTP/")) {  // a new reply begins
    t.location_seen = false;
    t.headers_ended = false;
    t.retry_after.reset();
  }
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (text::StartsWithNoCase(line, kRetryAfter)) {
    // A field given twice is one field whose values are joined by commas.
    const std::string_view value = text::Trim(line.substr(kRetryAfter.size()));
    t.retry_after = t.retry_after ? *t.retry_after + ", " + std::string(value) : std::string(value);
  }
  // A Location without a target cannot be followed: such a reply is the final one.
  constexpr std::string_view kLocation = "location:";
  if (text::StartsWithNoCase(line, kLocation) &&
      !text::Trim(line.substr(kLocation.size())).empty()) {
    t.location_seen = true;
  }
  if (line == "\r\n" || line == "\n") t.headers_ended = true;
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.deliver) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.deliver = !IsFollowedRedirect(t, status);
  }
  if (!*t.deliver) return size * count;
  // A sink that refuses the rest, or runs out of memory, aborts the transfer; nothing it throws
  // may unwind through libcurl.
  try {
    if (!(*t.sink)(std::string_view(data, size * count))) return CURL_WRITEFUNC_ERROR;
  } catch (const std::exception&) {
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// libcurl sets up the TLS context of a new connection once the TCP connection (and any proxy
// tunnel) stands, right before the handshake: that moment starts the handshake limit.
CURLcode OnTlsSetup(CURL*, void*, void* user) {
  static_cast<Transfer*>(user)->handshake_began = Clock::now();
  return CURLE_OK;
}

// libcurl's connect timeout covers the TLS handshake too; this check, run at least once a
// second while the transfer lasts, keeps the two limits apart. Once the request is about to be
// sent (pretransfer), the connection stands, new or reused.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer > 0) return 0;
  const auto now = Clock::now();
  if (t.handshake_began) {
    if (now - *t.handshake_began <= t.limits.handshake) return 0;
    t.timeout = kHandshakeTimeout;
    return 1;
  }
  if (now - t.started <= t.limits.connect) return 0;
  t.timeout = kConnectTimeout;
  return 1;
}

bool HasHeader(const std::vector<std::string>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (text::StartsWithNoCase(h, name) && h.size() > name.size() && h[name.size()] == ':')
      return true;
  }
  return false;
}

// libcurl adds Accept, Expect: 100-continue and a form Content-Type on its own; a header with an
// empty value removes one, so the request carries only what was asked for.
std::vector<std::string> HeaderLines(const Hop& hop, bool has_body) {
  std::vector<std::string> lines = hop.headers;
  if (!HasHeader(lines, "Accept")) lines.emplace_back("Accept:");
  if (has_body) {
    lines.emplace_back("Expect:");
    if (!HasHeader(lines, "Content-Type")) lines.emplace_back("Content-Type:");
  }
  return lines;
}

void SetMethod(CURL* easy, const Hop& hop, bool has_body) {
  if (!has_body) {
    if (hop.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      if (hop.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    return;
  }
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hop.body.data());
  if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
}

void SetTransport(CURL* easy, const Limits& limits, long timeout_ms) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>((limits.connect + limits.handshake).count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.ca_file.empty()) {
    // Only the given roots: the system's folder of roots is not consulted as well.
    curl_easy_setopt(easy, CURLOPT_CAINFO, limits.ca_file.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  } else if (const std::string roots = SystemRootsDirectory(easy); !roots.empty()) {
    // The same system roots, looked up by subject hash in their folder: only the root a server
    // needs is read, where the bundle would be parsed whole for every new connection.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, roots.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
}

// A dual-stack server reached over IPv6 would see the host's IPv6 address where its IPv4 one is
// asked for. Through a proxy the server sees the proxy, so the proxy is reached as usual.
void SetAddressFamily(CURL* easy, const Hop& hop) {
  if (hop.ipv4_only && hop.proxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  }
}

}  // namespace

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HopResult Exchange(const Hop& hop, const BodySink& sink, const Limits& limits,
                   Clock::time_point deadline) {
  HopResult result;
  const auto remaining = duration_cast<milliseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) {
    result.error = "timed out";
    return result;
  }
  EasyHandle easy = NewEasyHandle();
  if (!easy) {
    result.error = "cannot set up the HTTP client";
    return result;
  }
  CURL* e = easy.get();
  const bool has_body = !hop.body.empty() || (hop.method != "GET" && hop.method != "HEAD");
  const HeaderList headers = MakeHeaderList(HeaderLines(hop, has_body));
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer t{.easy = e,
             .sink = &sink,
             .limits = limits,
             .started = Clock::now(),
             .handshake_began = std::nullopt,
             .location_seen = false,
             .headers_ended = false,
             .retry_after = std::nullopt,
             .deliver = std::nullopt,
             .timeout = {}};

  curl_easy_setopt(e, CURLOPT_URL, hop.url.text.c_str());
  // Set explicitly, even when empty, so that libcurl's own reading of the environment never
  // applies: the choice was made by ChooseProxy.
  curl_easy_setopt(e, CURLOPT_PROXY, hop.proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  SetAddressFamily(e, hop);
  SetTransport(e, limits, static_cast<long>(remaining.count()));
  SetMethod(e, hop, has_body);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  if (!limits.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, limits.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, OnTlsSetup);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);

  const CURLcode code = curl_easy_perform(e);
  if (code != CURLE_OK) {
    result.error = !t.timeout.empty()   ? t.timeout
                   : error_text[0] != 0 ? std::string(error_text)
                                        : std::string(curl_easy_strerror(code));
    // A server's reply (not a proxy's, not an interim 1xx, not a redirect) whose headers came
    // whole: what failed was reading its body.
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    result.cut_short = t.headers_ended && status >= 200 && !IsFollowedRedirect(t, status);
    return result;
  }
  result.answered = true;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
  result.redirected = IsFollowedRedirect(t, result.status);
  result.retry_after = t.retry_after.value_or("");
  if (result.redirected) {
    const char* target = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &target);
    if (target != nullptr) result.location = target;
  }
  return result;
}

}  // namespace dynamicdns::http
