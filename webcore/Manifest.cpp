/*
 * Reads the app manifest from JSON and answers which addresses it trusts. ParseManifest starts
 * from TManifest's defaults and takes each member it finds by a case-blind name. A member of the
 * wrong kind keeps the default and adds a fault to `error`, so one bad member does not drop the
 * others. IsTrusted and AcceptLanguage then work on the parsed fields.
 */
#include "Manifest.h"

#include <nlohmann/json.hpp>

#include "JsonMember.h"
#include "Text.h"

namespace loomhost {

using nlohmann::json;

bool TManifest::IsTrusted(std::string_view scheme, std::string_view host) const {
  // The app's own scheme is trusted for any host; only http and https go on to the host list.
  if (velmora::SameText(scheme, kAppScheme)) return true;
  if (!velmora::SameText(scheme, "http") && !velmora::SameText(scheme, "https")) return false;
  const std::string name = velmora::LowerAscii(host);
  if (name.empty()) return false;
  for (const std::string& trusted : TrustedHosts) {
    if (trusted == name) return true;
    // An entry like "*.example.org" matches names that end in ".example.org" with at least one
    // more character before it: "a.example.org" matches, but "example.org" does not.
    if (trusted.starts_with("*.") && name.size() > trusted.size() - 1 &&
        name.ends_with(std::string_view(trusted).substr(1)))
      return true;
  }
  return false;
}

namespace {

// Letters first, then subtags of letters and digits: the tag ends up on Chromium's command line.
bool IsLanguageTag(std::string_view tag) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto alnum = [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); };
  size_t start = 0;
  // Each part must have 1 to 8 characters; the first part is letters only, and later parts may
  // also hold digits. "zh-CN" passes, while "zh_CN", "zh-" and "" fail.
  for (bool first = true;; first = false) {
    size_t end = tag.find('-', start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view part = tag.substr(start, end - start);
    if (part.empty() || part.size() > 8) return false;
    for (char c : part)
      if (first ? !alpha(c) : !alnum(c)) return false;
    if (end == tag.size()) return true;
    start = end + 1;
  }
}

}  // namespace

std::string TManifest::AcceptLanguage() const {
  const size_t dash = Language.find('-');
  // A tag without a region stands alone; "zh-CN" gives "zh-CN,zh;q=0.9".
  if (dash == std::string::npos) return Language;
  return Language + "," + Language.substr(0, dash) + ";q=0.9";
}

TManifest ParseManifest(std::string_view text, std::string& error) {
  TManifest manifest;
  error.clear();
  // Empty or blank text gives the defaults with no error.
  if (velmora::Trim(text).empty()) return manifest;
  // Parsing does not throw; text that is not JSON yields a discarded value, which fails the object
  // check below.
  json document = json::parse(text, nullptr, false);
  if (!document.is_object()) {
    error = "the manifest is not a JSON object";
    return manifest;
  }
  std::vector<std::string> faults;
  auto textOf = [&](const char* name, std::string& field) {
    if (json* value = JsonMember(document, name)) {
      if (value->is_string())
        field = value->get<std::string>();
      else
        faults.push_back(std::string("\"") + name + "\" is not a text");
    }
  };
  auto sizeOf = [&](const char* name, int& field) {
    if (json* value = JsonMember(document, name)) {
      // Only 1 to 100000 is accepted; the range is checked as long long before get<int> is called.
      if (value->is_number_integer() && value->get<long long>() > 0 &&
          value->get<long long>() <= 100000)
        field = value->get<int>();
      else
        faults.push_back(std::string("\"") + name + "\" is not a size");
    }
  };
  textOf("AppID", manifest.AppID);
  textOf("MainPage", manifest.MainPage);
  textOf("Title", manifest.Title);
  // Read into a copy, so a tag that fails the check leaves the default in place and adds a fault.
  std::string language = manifest.Language;
  textOf("Language", language);
  if (IsLanguageTag(language))
    manifest.Language = language;
  else
    faults.push_back("\"Language\" is not a language tag");
  sizeOf("Width", manifest.Width);
  sizeOf("Height", manifest.Height);
  if (json* port = JsonMember(document, "DevToolsPort")) {
    if (port->is_number_integer() && port->get<long long>() >= 0 && port->get<long long>() <= 65535)
      manifest.DevToolsPort = port->get<int>();
    else
      faults.push_back("\"DevToolsPort\" is not a port");
  }
  if (json* hosts = JsonMember(document, "TrustedHosts")) {
    if (!hosts->is_array()) faults.push_back("\"TrustedHosts\" is not a list");
    // A value that is not a list gives one fault and no hosts. Inside a list, each blank or
    // non-text entry adds its own fault, and the other entries are kept trimmed and lowercased.
    for (const json& host : hosts->is_array() ? *hosts : json::array()) {
      if (host.is_string() && !velmora::Trim(host.get<std::string>()).empty())
        manifest.TrustedHosts.push_back(
            velmora::LowerAscii(velmora::Trim(host.get<std::string>())));
      else
        faults.push_back("a trusted host is not a name");
    }
  }
  // Faults are joined with "; " in the order they were found; an empty `error` means none were
  // found.
  for (const std::string& fault : faults) error += (error.empty() ? "" : "; ") + fault;
  return manifest;
}

}  // namespace loomhost
