/*
 * Splits a URL with libcurl's own URL parser and accepts it only if it is http or https and has a
 * host, so the parts that choose the proxy come from the same reading as the normalised text.
 */
#include "platform/http/url.h"

#include "platform/http/handles.h"

namespace dynamicdns::http {
namespace {

std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  // libcurl allocates the text for the caller, so it is released once copied.
  curl_free(text);
  return out;
}

}  // namespace

std::optional<Url> ParseUrl(const std::string& url) {
  const UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto text = Part(handle.get(), CURLUPART_URL, 0);
  auto scheme = Part(handle.get(), CURLUPART_SCHEME, 0);
  auto host = Part(handle.get(), CURLUPART_HOST, 0);
  auto port = Part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!text || !scheme || !host || !port || host->empty()) return std::nullopt;
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  return Url{std::move(*text), std::move(*scheme), std::move(*host), std::move(*port)};
}

}  // namespace dynamicdns::http
