/*
 * Decides for one request whether it goes through a proxy, and through which. ChooseProxy picks
 * the variable that fits the URL's scheme, asks UseProxy whether the host is exempt, and puts a
 * scheme in front of the proxy if it has none. UseProxy exempts localhost and loopback addresses,
 * then hands the NO_PROXY entries one at a time to Excludes, which reads an entry as a CIDR block,
 * else as an address, else as a host name. ProcessProxyEnvironment keeps a single snapshot of the
 * variables, so later changes to the environment do not show in it.
 */
#include "platform/http/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/text/text.h"

namespace dynamicdns::http {
namespace {

// What is taken off either end of a proxy variable's value and of each NO_PROXY entry.
constexpr std::string_view kSpaceOrTab = " \t";

std::string Variable(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the lower-case name still gets its
    // turn.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// An IP address; an IPv4 address (also written as ::ffff:a.b.c.d) keeps its four bytes first.
struct Address {
  bool v4 = false;
  std::array<unsigned char, 16> bytes{};
};

std::optional<Address> ParseAddress(std::string_view text) {
  const std::string s(text);
  Address a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.v4 = true;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) != 1) return std::nullopt;
  constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped.begin(), kMapped.end(), a.bytes.begin())) {
    std::copy(a.bytes.begin() + 12, a.bytes.end(), a.bytes.begin());
    // SameAddress compares all sixteen bytes, so what is left of the mapped form must go or the
    // two spellings would differ.
    std::fill(a.bytes.begin() + 4, a.bytes.end(), 0);
    a.v4 = true;
  }
  return a;
}

bool IsLoopback(const Address& a) {
  if (a.v4) return a.bytes[0] == 127;
  for (std::size_t i = 0; i < 15; ++i) {
    if (a.bytes[i] != 0) return false;
  }
  return a.bytes[15] == 1;
}

bool SameAddress(const Address& a, const Address& b) { return a.v4 == b.v4 && a.bytes == b.bytes; }

struct Block {
  Address network;
  int prefix = 0;
};

bool Contains(const Block& block, const Address& a) {
  if (block.network.v4 != a.v4) return false;
  for (int bit = 0; bit < block.prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((block.network.bytes[bit / 8] & mask) != (a.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

std::optional<Block> ParseBlock(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto network = ParseAddress(text.substr(0, slash));
  const std::string_view digits = text.substr(slash + 1);
  // At most three digits keeps prefix below 1000, so the sum below cannot overflow.
  if (!network || digits.empty() || digits.size() > 3) return std::nullopt;
  int prefix = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > (network->v4 ? 32 : 128)) return std::nullopt;
  return Block{*network, prefix};
}

// Splits "host:port" or "[v6]:port"; nullopt when the entry has no single port part.
std::optional<std::pair<std::string_view, std::string_view>> SplitHostPort(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    const std::size_t close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
      return std::nullopt;
    }
    return std::pair{s.substr(1, close - 1), s.substr(close + 2)};
  }
  const std::size_t colon = s.find(':');
  // A second colon means a bare IPv6 address such as fe80::1, which has to stay whole.
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{s.substr(0, colon), s.substr(colon + 1)};
}

// Whether one NO_PROXY entry (trimmed, lower case, not empty, not "*") covers host:port.
bool Excludes(std::string_view entry, const std::string& host, std::string_view port,
              const std::optional<Address>& address) {
  // An entry that reads as a block is settled here; a host given by name is never looked up to see
  // whether it falls inside.
  if (const auto block = ParseBlock(entry)) return address && Contains(*block, *address);

  std::string_view entry_host = entry;
  std::string_view entry_port;
  if (const auto split = SplitHostPort(entry)) {
    if (split->first.empty()) return false;
    entry_host = split->first;
    entry_port = split->second;
  }
  const bool port_matches = entry_port.empty() || entry_port == port;
  if (const auto entry_address = ParseAddress(entry_host)) {
    return address && SameAddress(*entry_address, *address) && port_matches;
  }
  if (entry_host.empty()) return false;

  // "foo.com" covers foo.com and its subdomains; ".foo.com" and "*.foo.com" only subdomains.
  std::string suffix(entry_host.substr(entry_host.rfind("*.", 0) == 0 ? 1 : 0));
  // The leading dot keeps matches on label borders: "foo.com" becomes ".foo.com", which fits
  // a.foo.com but not xfoo.com. The bare name is then compared separately, without the dot.
  const bool covers_itself = suffix.front() != '.';
  if (covers_itself) suffix.insert(suffix.begin(), '.');
  const bool name_matches = std::string_view(host).ends_with(suffix) ||
                            (covers_itself && std::string_view(host) == suffix.substr(1));
  return name_matches && port_matches;
}

bool UseProxy(std::string_view no_proxy, std::string_view host_in, std::string_view port) {
  std::string host = text::LowerAscii(host_in);
  // A URL's IPv6 host comes in brackets, which inet_pton does not accept.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost") return false;
  const auto address = ParseAddress(host);
  if (address && IsLoopback(*address)) return false;

  std::size_t begin = 0;
  // The last entry ends at size(), which puts begin one past it and stops the loop; an empty list
  // yields one empty entry, which is skipped.
  while (begin <= no_proxy.size()) {
    std::size_t end = no_proxy.find(',', begin);
    if (end == std::string_view::npos) end = no_proxy.size();
    const std::string entry =
        text::LowerAscii(text::Trim(no_proxy.substr(begin, end - begin), kSpaceOrTab));
    begin = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return false;
    if (Excludes(entry, host, port, address)) return false;
  }
  return true;
}

std::string WithScheme(std::string_view proxy) {
  for (const std::string_view scheme : {"http://", "https://", "socks5://", "socks5h://"}) {
    if (text::StartsWithNoCase(proxy, scheme)) return std::string(proxy);
  }
  return "http://" + std::string(proxy);
}

}  // namespace

ProxyEnvironment ReadProxyEnvironment() {
  return ProxyEnvironment{
      .http_proxy = Variable("HTTP_PROXY", "http_proxy"),
      .https_proxy = Variable("HTTPS_PROXY", "https_proxy"),
      .no_proxy = Variable("NO_PROXY", "no_proxy"),
  };
}

const ProxyEnvironment& ProcessProxyEnvironment() {
  static const ProxyEnvironment environment = ReadProxyEnvironment();
  return environment;
}

std::string ChooseProxy(const ProxyEnvironment& environment, std::string_view scheme,
                        std::string_view host, std::string_view port) {
  const std::string lower_scheme = text::LowerAscii(scheme);
  // The std::string() branch makes the whole expression a temporary copy, which the reference
  // keeps alive until the function returns.
  const std::string& proxy = lower_scheme == "https"  ? environment.https_proxy
                             : lower_scheme == "http" ? environment.http_proxy
                                                      : std::string();
  // Variable only rules out empty values, so one made of blanks gets this far and means a direct
  // connection.
  if (text::Trim(proxy, kSpaceOrTab).empty()) return {};
  if (!UseProxy(environment.no_proxy, host, port)) return {};
  return WithScheme(text::Trim(proxy, kSpaceOrTab));
}

}  // namespace dynamicdns::http
