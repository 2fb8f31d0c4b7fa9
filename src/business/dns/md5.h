// The digest that signs a registration request.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::dns {

// MD5 of the bytes of text as 32 lower-case hexadecimal digits.
std::string Md5Value(std::string_view text);

}  // namespace dynamicdns::dns
