// Choosing the proxy for a request from the conventional environment variables.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::http {

struct ProxyEnvironment {
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
};

// Reads the variables from the environment (the upper-case name wins when it is set and not
// empty).
ProxyEnvironment ReadProxyEnvironment();

// The process's variables, read on first use and kept for the life of the process.
const ProxyEnvironment& ProcessProxyEnvironment();

// The proxy URL for a request to scheme://host:port, or the empty text for a direct connection.
// https requests use the HTTPS proxy and http requests the HTTP proxy. localhost and loopback
// addresses are never proxied, nor hosts that NO_PROXY names: "*" for all, a host name (which
// also covers its subdomains), ".domain" or "*.domain" (subdomains only), an IP address, or a
// CIDR block; a name or address may carry ":port". A proxy given without a scheme is http.
std::string ChooseProxy(const ProxyEnvironment& environment, std::string_view scheme,
                        std::string_view host, std::string_view port);

}  // namespace dynamicdns::http
