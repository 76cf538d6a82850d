#pragma once
// The proxy a request goes through, by the client's access type.
#include <string>

namespace velmora::http {

struct TProxyChoice {
  enum TKind {
    pkLibraryDefault,  // whatever the transport library reads from its environment
    pkDirect,
    pkProxy,
  };
  TKind Kind = pkDirect;
  std::string Proxy;  // pkProxy: "[scheme://]host:port"
};

// The user's settings for this URL: environment, configuration script, automatic detection or
// desktop settings, as the proxy library finds them. Direct when they cannot be read.
TProxyChoice UserProxyFor(const std::string& url);

// The named proxy with a leading "HTTP=" removed; hosts without a dot ("<local>") go direct.
TProxyChoice NamedProxyFor(const std::string& proxy, const std::string& host);

}  // namespace velmora::http
