// The HTTP client as the program calls it: each request is handed across to the network module
// (loaded on first use), which runs http::Perform there, and the reply comes back to the caller's
// sink. libcurl and the redirect loop live in the module only.
#pragma once

#include "platform/http/http.h"
#include "platform/http/proxy.h"

namespace dynamicdns::net {

// http::Perform in the module, with the process's proxy variables (read once per process). A
// module that cannot be loaded fails the exchange with the loader's error.
http::Outcome PerformHttp(const http::Request& request, const http::BodySink& sink,
                          const http::Limits& limits = {});

// The same with the given proxy variables instead of the process's (tests).
http::Outcome PerformHttpWithProxies(const http::Request& request, const http::BodySink& sink,
                                     const http::Limits& limits,
                                     const http::ProxyEnvironment& proxies);

}  // namespace dynamicdns::net
