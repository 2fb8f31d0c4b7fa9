// The registration request: stamps, signs and posts a Record, echoing the service's reply.
#pragma once

#include <string>
#include <string_view>

#include "model/record.h"

namespace dynamicdns::dns {

// MD5 of the bytes of text as 32 lower-case hexadecimal digits.
std::string Md5Value(std::string_view text);

// Posts the record to the registration service and echoes the reply body and a line break to
// standard output. Returns true only when the service answered with a 2xx status.
bool UpdatePowerDNS(model::Record record);

}  // namespace dynamicdns::dns
