// Removing the user information (a proxy's password, say) from the URLs a message quotes.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::text {

// text with the user information of every URL in it removed: "http://user:secret@host/"
// becomes "http://host/". A URL starts at its "://"; its user information is everything from
// there to the last "@" before the next URL or the end of the text, whatever characters it
// holds (blanks, quotes, "#", "@", line breaks). The next URL starts at a scheme before "://"
// that follows a blank, a quote or a bracket, or starts the text. A message may lose more than
// the user information where an "@" follows a URL, never less.
std::string WithoutCredentials(std::string_view text);

}  // namespace dynamicdns::text
