// Stand-in for the maker's service host. It runs nothing: it records the services it is given
// where the service manager keeps them, HKLM SYSTEM\CurrentControlSet\Services\<id> in the
// registry store (ImagePath = the "SvcBin" item of the parameters, EventPlan = its item), and
// itself under the id "VLService" (ImagePath = the library path, Version). Service ids are plain
// names. Texts are 8-bit ANSI.
//
// Built a second time without DeleteService (VLService_NoDelete.so), as a host that lacks an
// export.
#include <exception>
#include <string>

#include "Registry.h"
#include "Text.h"

namespace {

constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services\\";

std::string Text(const char* ansi) {
  return ansi ? velmora::AnsiToUtf8(ansi, velmora::Unconvertible::Replace) : std::string();
}

bool PlainId(const std::string& id) {
  return !id.empty() && id.find_first_of("\\/") == std::string::npos && id != "." && id != "..";
}

// The item's value in a parameter list "key=value;key=value;" (key in any case).
std::string Item(const std::string& list, const std::string& key) {
  size_t begin = 0;
  while (begin < list.size()) {
    size_t end = list.find(';', begin);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(begin, end - begin);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && velmora::SameText(item.substr(0, eq), key)) return item.substr(eq + 1);
    begin = end + 1;
  }
  return {};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void InstallService(const char* root, const char* library,
                                                           const char* version) {
  try {
    auto key = velmora::RegistryKey::Create(velmora::RegRoot::LocalMachine, std::string(kServices) + "VLService");
    key.WriteString("ImagePath", Text(library));
    key.WriteString("Root", Text(root));
    key.WriteString("Version", Text(version));
  } catch (const std::exception&) {
  }
}

__attribute__((visibility("default"))) void UninstallService() {
  try {
    velmora::RegistryKey::Delete(velmora::RegRoot::LocalMachine, std::string(kServices) + "VLService");
  } catch (const std::exception&) {
  }
}

__attribute__((visibility("default"))) bool AddService(const char* id, char** params) {
  try {
    const std::string service = Text(id);
    const std::string list = params && *params ? Text(*params) : std::string();
    const std::string program = Item(list, "SvcBin");
    if (!PlainId(service) || program.empty()) return false;
    auto key = velmora::RegistryKey::Create(velmora::RegRoot::LocalMachine, kServices + service);
    key.WriteString("ImagePath", program);
    key.WriteString("EventPlan", Item(list, "EventPlan"));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

#ifndef VELMORA_VLSERVICE_WITHOUT_DELETE
__attribute__((visibility("default"))) bool DeleteService(const char* id) {
  try {
    const std::string service = Text(id);
    return PlainId(service) && velmora::RegistryKey::Delete(velmora::RegRoot::LocalMachine, kServices + service);
  } catch (const std::exception&) {
    return false;
  }
}
#endif

}  // extern "C"
