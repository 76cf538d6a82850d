#include "HttpProxy.h"

#include "Text.h"

#include <proxy.h>

#include <mutex>
#include <string_view>

namespace velmora::http {

namespace {

// The proxy library's factory loads its configuration modules once; it is shared by the process
// and used by one request at a time.
struct TProxyFactory {
  std::mutex Lock;
  pxProxyFactory* Factory = px_proxy_factory_new();
  ~TProxyFactory() {
    if (Factory) px_proxy_factory_free(Factory);
  }
};

TProxyFactory& ProxyFactory() {
  static TProxyFactory factory;
  return factory;
}

// The library's answer as the transport names it; empty for an entry it cannot use.
std::string TransportProxy(std::string_view entry) {
  for (std::string_view scheme : {"http://", "https://", "socks4://", "socks4a://", "socks5://"})
    if (StartsText(scheme, entry)) return std::string(entry);
  if (StartsText("socks://", entry)) return "socks5://" + std::string(entry.substr(8));
  return {};
}

}  // namespace

TProxyChoice UserProxyFor(const std::string& url) {
  TProxyFactory& factory = ProxyFactory();
  if (!factory.Factory) return {};
  std::lock_guard<std::mutex> guard(factory.Lock);
  char** proxies = px_proxy_factory_get_proxies(factory.Factory, url.c_str());
  TProxyChoice choice;
  for (char** p = proxies; p && *p; ++p) {
    std::string_view entry(*p);
    if (StartsText("direct://", entry)) break;
    std::string proxy = TransportProxy(entry);
    if (!proxy.empty()) {
      choice = {TProxyChoice::pkProxy, proxy};
      break;
    }
  }
  px_proxy_factory_free_proxies(proxies);
  return choice;
}

TProxyChoice NamedProxyFor(const std::string& proxy, const std::string& host) {
  if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return {};
  std::string_view named(proxy);
  if (StartsText("HTTP=", named)) named.remove_prefix(5);
  return {TProxyChoice::pkProxy, std::string(Trim(named))};
}

}  // namespace velmora::http
