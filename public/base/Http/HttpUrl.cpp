#include "HttpUrl.h"

#include "Text.h"

#include <cstdio>

namespace velmora::http {

namespace {

constexpr size_t kMaxHost = 256;
constexpr size_t kMaxUserOrPassword = 128;
constexpr size_t kMaxPath = 2055;
constexpr size_t kMaxExtra = 2048;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendEscaped(std::string& out, unsigned char byte, const char* digits) {
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool SplitUrl(std::string_view url, TURLParts& parts) {
  parts = {};
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (char c : url.substr(0, sep))
    if (!IsSchemeChar(c)) return false;
  parts.Scheme = std::string(url.substr(0, sep));
  std::string scheme = LowerAscii(parts.Scheme);
  uint16_t defaultPort = 0;
  if (scheme == "http") {
    parts.nScheme = INTERNET_SCHEME_HTTP;
    defaultPort = 80;
  } else if (scheme == "https") {
    parts.nScheme = INTERNET_SCHEME_HTTPS;
    defaultPort = 443;
  } else if (scheme == "ftp") {
    parts.nScheme = INTERNET_SCHEME_FTP;
    defaultPort = 21;
  }

  std::string_view rest = url.substr(sep + 3);
  size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view tail = authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd);

  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userInfo = authority.substr(0, at);
    size_t colon = userInfo.find(':');
    parts.UserName = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) parts.Password = std::string(userInfo.substr(colon + 1));
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {  // IPv6 literal
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  parts.HostName = std::string(host);
  parts.Port = defaultPort;
  if (!port.empty() && !ParsePort(port, parts.Port)) return false;

  size_t query = tail.find_first_of("?#");
  parts.UrlPath = std::string(tail.substr(0, query));
  if (query != std::string_view::npos) parts.ExtraInfo = std::string(tail.substr(query));

  return parts.HostName.size() <= kMaxHost && parts.UserName.size() <= kMaxUserOrPassword &&
         parts.Password.size() <= kMaxUserOrPassword && parts.UrlPath.size() <= kMaxPath &&
         parts.ExtraInfo.size() <= kMaxExtra;
}

std::string DecodeUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else if (i + 1 < url.size() && url[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (i + 2 >= url.size()) {
      char text[96];
      std::snprintf(text, sizeof(text),
                    "Error decoding URL style (%%XX) encoded string at position %zu", i);
      throw TUrlDecodeError(text);
    } else {
      int high = HexValue(url[i + 1]);
      int low = HexValue(url[i + 2]);
      if (high < 0 || low < 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "Invalid URL encoded character (%.3s) at position %zu",
                      url.data() + i, i);
        throw TUrlDecodeError(text);
      }
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

bool SplitDecodedUrl(std::string_view url, TURLParts& parts) {
  DecodeUrl(url);  // its failure text counts positions in the whole URL
  if (!SplitUrl(url, parts)) return false;
  for (std::string* part : {&parts.HostName, &parts.UserName, &parts.Password, &parts.UrlPath, &parts.ExtraInfo})
    *part = DecodeUrl(*part);
  if (parts.HostName.empty()) return false;
  const bool literal = parts.HostName.front() == '[';  // an IPv6 address keeps its colons
  for (unsigned char c : parts.HostName)
    if (c <= ' ' || c == 0x7F || std::string_view("/\\?#@").find(static_cast<char>(c)) != std::string_view::npos ||
        (c == ':' && !literal))
      return false;
  return true;
}

std::string EncodeNonAscii(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80)
      AppendEscaped(out, byte, "0123456789abcdef");
    else
      out += c;
  }
  return out;
}

std::string EscapeTarget(std::string_view target, bool escapePercent) {
  std::string out;
  out.reserve(target.size());
  for (char c : target) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || (c == '%' && escapePercent))
      AppendEscaped(out, byte, "0123456789ABCDEF");
    else
      out += c;
  }
  return out;
}

}  // namespace velmora::http
