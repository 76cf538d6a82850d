#pragma once
// The manifest the shell hands to the web core (its MainFest.cfg, JSON):
//   "AppID"        the application's id (the shell reads it too)
//   "MainPage"     the main form's page: a path below the program folder, or a full address
//   "Title"        the main form's title
//   "Width", "Height"  the main form's size
//   "TrustedHosts" host names whose pages get the page API; "*.example.org" covers subdomains
//   "Language"     the pages' language (a BCP 47 tag), Chinese (China) unless set: Chromium's own
//                  texts, navigator.language and the Accept-Language header follow it
//   "DevToolsPort" a port for Chromium's remote debugging (DevTools), on 127.0.0.1 only; off
//                  when absent or 0
//   "extendModule" the shell's extension modules (the web core leaves them alone)
// Member names compare without regard to case.
#include <string>
#include <string_view>
#include <vector>

namespace loomhost {

struct TManifest {
  std::string AppID;
  std::string MainPage = "index.html";
  std::string Title;
  int Width = 1024;
  int Height = 768;
  std::vector<std::string> TrustedHosts;  // lower case
  std::string Language = "zh-CN";
  int DevToolsPort = 0;  // 0: off

  // The Accept-Language header: the language, then its base language ("zh-CN,zh;q=0.9").
  std::string AcceptLanguage() const;

  // Pages of the web core's own scheme, and http(s) pages of a trusted host.
  bool IsTrusted(std::string_view scheme, std::string_view host) const;
};

// Reads the manifest's text; `error` tells what was wrong with it (defaults kept for what
// could not be read), empty when nothing was.
TManifest ParseManifest(std::string_view text, std::string& error);

// The web core's URL scheme, which serves the program folder.
inline constexpr std::string_view kAppScheme = "loomhost";

}  // namespace loomhost
