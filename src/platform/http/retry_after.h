// Retry-After: how long a service asks its clients to leave it alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dynamicdns::http {

// The longest wait a service is granted; a longer one is cut to this, so that a wrong date or a
// typing slip at the service cannot silence its clients for longer.
constexpr std::chrono::seconds kLongestRetryAfter = std::chrono::hours(24);

// The wait a Retry-After value asks for, counted from `now` (seconds since the epoch): its
// delay-seconds, or the time from now until its HTTP-date (the IMF-fixdate form
// "Sun, 06 Nov 1994 08:49:37 GMT", or the obsolete RFC 850 and asctime forms), blanks around it
// allowed. Nothing when the value is unreadable or names no moment after now. A number too
// large to hold saturates.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::int64_t now);

// The wait a reply asks for: the Retry-After of a 429 (too many requests) or 503 (unavailable)
// reply, at most kLongestRetryAfter. Nothing for a reply of any other status, or without a
// readable Retry-After in the future.
std::optional<std::chrono::seconds> RequestedWait(long status, std::string_view retry_after,
                                                  std::int64_t now);

}  // namespace dynamicdns::http
