#pragma once
// URLs as the client reads them: splitting with the library's length limits, the two flavours'
// preparation, and the request target as it goes on the wire.
#include "HttpClientIntf.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::http {

// Splits scheme://[user[:password]@]host[:port][path][?extra]; false when the text is no such
// URL or a part exceeds the library's limits (host 256, user and password 128, path 2055,
// extra information 2048 characters).
bool SplitUrl(std::string_view url, TURLParts& parts);

class TUrlDecodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The shell's preparation: "%XX" becomes that byte, "%%" a percent sign and "+" a blank.
// Throws TUrlDecodeError with the system's text for a broken escape.
std::string DecodeUrl(std::string_view url);

// The shell's URL: split as written, then each part decoded (DecodeUrl), so an encoded "@" or "/"
// stays inside its part and never moves the host. False when the text is no URL or the decoded
// host holds what no host name holds; a broken escape anywhere throws as DecodeUrl does for the
// whole text.
bool SplitDecodedUrl(std::string_view url, TURLParts& parts);

// The installer's preparation: each byte of a non-ASCII character becomes "%xx".
std::string EncodeNonAscii(std::string_view url);

// Bytes a request line cannot carry are escaped; percent signs too when `escapePercent`.
std::string EscapeTarget(std::string_view target, bool escapePercent);

}  // namespace velmora::http
