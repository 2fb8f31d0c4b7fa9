// The request token: what is signed, in which order.
#pragma once

#include <string>
#include <string_view>

#include "model/record.h"

namespace dynamicdns::dns {

// The token input: tag, Ts, IPV4, IPV6, Domain, Name, License, Sn and Enabled (true/false),
// joined by single hyphens, texts inserted unescaped. The order is not the record's field order.
std::string TokenInput(std::string_view tag, const model::Record& record);

}  // namespace dynamicdns::dns
