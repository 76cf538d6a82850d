/*
 * Reads the installer's XML description into TSysConfig and resolves its paths. OpenDocument
 * parses the file with libxml2 and throws on any failure. ReadDocument then walks the system part,
 * the main product, the other products and the start entries through TConfigReader. TConfigReader
 * expands %SYSDRIVER% and %APPPATH% in every text as it reads it, so appPath must be set before
 * LoadFromFile. SetInstallPath later gives products without a folder the chosen one and replaces
 * %INSTALLPATH%, and FindExeFile turns a program name into an existing file.
 */
#include "SysConfigUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Paths.h"
#include "Text.h"
#include "f_Debuglog.h"
#include "f_PubLib.h"

namespace velmora {

namespace {

// The DOM as the description is read: elements found by name without regard to case, texts
// taken from text and CDATA children only, so entity references are never expanded.
using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

XmlDoc OpenDocument(const std::string& fileName) {
  xmlInitParser();
  // No network, no DTD loading, no entity substitution.
  XmlDoc doc(xmlReadFile(fileName.c_str(), nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
             xmlFreeDoc);
  if (!doc || !xmlDocGetRootElement(doc.get())) {
    const xmlError* err = xmlGetLastError();
    std::string message = err && err->message ? std::string(Trim(err->message)) : "";
    throw std::runtime_error(message.empty() ? fileName + ": not an XML document" : message);
  }
  return doc;
}

bool IsElement(const xmlNode* node, std::string_view name) {
  return node && node->type == XML_ELEMENT_NODE &&
         SameText(reinterpret_cast<const char*>(node->name), name);
}

// Only direct children are searched and the first match wins. A null parent gives null, so nested
// look-ups such as Child(Child(n, a), b) need no checks between them.
xmlNode* Child(const xmlNode* parent, std::string_view name) {
  if (!parent) return nullptr;
  for (xmlNode* n = parent->children; n; n = n->next)
    if (IsElement(n, name)) return n;
  return nullptr;
}

// Every sibling named `name`, starting at the first such child of `parent`.
std::vector<xmlNode*> Children(const xmlNode* parent, std::string_view name) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = Child(parent, name); n; n = n->next)
    if (IsElement(n, name)) out.push_back(n);
  return out;
}

// Only direct text and CDATA children count, joined without trimming: <a>x<b>y</b>z</a> gives
// "xz".
std::string NodeText(const xmlNode* node) {
  std::string text;
  if (!node) return text;
  for (const xmlNode* n = node->children; n; n = n->next)
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
      text += reinterpret_cast<const char*>(n->content);
  return text;
}

// Turns description elements into model records. It holds a reference to the config only for its
// macros, so it must not outlive that config.
class TConfigReader {
public:
  explicit TConfigReader(const TSysConfig& cfg) : cfg_(cfg) {}

  // A missing element gives an empty string. Text is expanded but not trimmed; Path also
  // normalizes separators.
  std::string Text(const xmlNode* parent, std::string_view name) const {
    return cfg_.ExpandMacros(NodeText(Child(parent, name)));
  }
  std::string Path(const xmlNode* parent, std::string_view name) const {
    return NormalizeSeparators(Text(parent, name));
  }

  TShortcutInfo Shortcut(const xmlNode* node) const {
    return {.icon = Path(node, "icon"),
            .title = Text(node, "title"),
            .exe = Path(node, "exe"),
            .programDir = Path(node, "programDir"),
            .cmdLine = Text(node, "cmdLine")};
  }

  // Items are trimmed, empty ones dropped and separators normalized; a null parent gives no items.
  std::vector<std::string> List(const xmlNode* parent, std::string_view name) const {
    std::vector<std::string> out;
    for (xmlNode* n : Children(parent, name)) {
      std::string item(Trim(NodeText(n)));
      if (!item.empty()) out.push_back(NormalizeSeparators(item));
    }
    return out;
  }

  // Missing parts keep the record's defaults. doReg is true only for an attribute of exactly "1".
  // canUninstall stays true unless its text equals "false" without regard to case, so a missing
  // element leaves it true.
  TProductInfo Product(const xmlNode* node) const {
    TProductInfo p;
    if (const xmlNode* reg = Child(node, "regInfo")) {
      TRegInfo& r = p.regInfo;
      if (xmlChar* doReg = xmlGetProp(reg, BAD_CAST "doReg")) {
        r.doReg = std::string_view(reinterpret_cast<const char*>(doReg)) == "1";
        xmlFree(doReg);
      }
      r.name = Text(reg, "name");
      r.code = Text(reg, "code");
      r.regDir = Text(reg, "regDir");
      r.installPath = Path(reg, "installPath");
      r.title = Text(reg, "title");
      r.version = Text(reg, "version");
      r.uninstall = Path(reg, "uninstall");
      r.autoLaunchExe = Path(reg, "autoLaunchExe");
      r.autoLaunchCmdLine = Text(reg, "autoLaunchCmdLine");
      r.canUninstall = !SameText(Text(reg, "canUninstall"), "false");
      r.uninstallFiles = List(Child(reg, "uninstallFiles"), "uninstallFile");
      r.uninstallDirs = List(Child(reg, "uninstallDirs"), "uninstallDir");
    }
    if (const xmlNode* pkg = Child(node, "package"))
      p.package = {
          .url = Text(pkg, "url"), .zipFile = Path(pkg, "zipFile"), .bakUrl = Text(pkg, "bakUrl")};
    for (xmlNode* s : Children(Child(node, "desktopShortcuts"), "shortcut"))
      p.desktopShortcuts.push_back(Shortcut(s));
    for (xmlNode* s : Children(Child(node, "programShortcuts"), "shortcut"))
      p.programShortcuts.push_back(Shortcut(s));
    return p;
  }

  // waitfor is true only for the exact text "1"; whenExec is kept as written and compared later.
  TStartupInfo Startup(const xmlNode* node) const {
    return {.cmdLine = Text(node, "cmdLine"),
            .exe = Path(node, "exe"),
            .waitfor = Text(node, "waitfor") == "1",
            .whenExec = Text(node, "whenExec")};
  }

private:
  const TSysConfig& cfg_;
};

void ReplaceInstallPath(std::string& text, const std::string& folder) {
  text = ReplaceText(text, "%INSTALLPATH%", folder);
}

}  // namespace

// A path equal to the current one, without regard to case, does nothing. An empty path is recorded
// but keeps the images listed before. Otherwise the images become the full paths of the non-folder
// entries under baseFolder + path; a folder that cannot be listed leaves none.
void TAdvInfo::SetAdvImagePath(const std::string& path) {
  if (SameText(path, advImagePath_)) return;
  advImagePath_ = path;
  if (path.empty()) return;
  images.clear();
  const std::string folder = baseFolder + path + PathDelim;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (!entry.is_directory(ec)) images.push_back(folder + entry.path().filename().string());
  // The listing order of the file system is arbitrary here; the window shows them by name.
  std::sort(images.begin(), images.end());
}

TSysConfig::TSysConfig(const std::string& workDir)
    : systemInfo(workDir), systemDrive(SystemDrive()) {}

// %SYSDRIVER% is replaced before %APPPATH%: with appPath "/w/", "%APPPATH%syscfg.xml" becomes
// "/w/syscfg.xml".
std::string TSysConfig::ExpandMacros(const std::string& text) const {
  return ReplaceText(ReplaceText(text, "%SYSDRIVER%", systemDrive), "%APPPATH%", appPath);
}

namespace {

// Steps stop at the first missing required part; what was read before stays in the model.
bool ReadDocument(TSysConfig& cfg, const xmlNode* root, std::string& failure) {
  auto fail = [&failure](const char* text) {
    debugWriteToLog(text);
    failure = text;
    return false;
  };
  const TConfigReader read(cfg);
  TSystemInfo& sys = cfg.systemInfo;
  // These defaults hold when the description has no adv element. An adv element without
  // advImagePath passes an empty path, which keeps the default images.
  sys.advInfo.interval = 3000;
  sys.advInfo.SetAdvImagePath("images/adv");

  const xmlNode* system = Child(root, "system");
  if (!system) return fail("未找到 system 节点.");
  if (const xmlNode* adv = Child(system, "adv")) {
    // Emptiness is tested on the raw text, before macros are expanded; the number itself is read
    // from the expanded text.
    if (!NodeText(Child(adv, "interval")).empty())
      sys.advInfo.interval = static_cast<int>(StrToInt(read.Text(adv, "interval")));
    sys.advInfo.SetAdvImagePath(read.Path(adv, "advImagePath"));
  }
  for (xmlNode* font : Children(Child(system, "fonts"), "font"))
    sys.fonts.push_back({.url = read.Text(font, "url"), .name = read.Text(font, "name")});
  if (std::string color(Trim(read.Text(system, "themeColor"))); !color.empty()) {
    try {
      sys.themeColor = StringToColor(color);
    } catch (const std::invalid_argument&) {
      // One colour the description misspells is no reason to lose everything after it.
      debugWriteToLog("themeColor " + color + " 不是有效的颜色, 使用默认颜色.");
    }
  }
  sys.hotGatherTheme = read.Text(system, "hotGatherTheme");
  sys.areaCode = read.Text(system, "areaCode");
  sys.areaName = read.Text(system, "areaName");
  sys.defaultInstallPath = read.Path(system, "defaultInstallPath");

  const xmlNode* mainProduct = Child(root, "mainProduct");
  if (!mainProduct) return fail("异常.未找到主产品信息.");
  // The main product is always products[0] and supplies installPath. The shortcut step's uninstall
  // record (i == 0) relies on that position.
  cfg.products.push_back(read.Product(mainProduct));
  cfg.installPath = cfg.products.front().regInfo.installPath;

  const xmlNode* products = Child(root, "products");
  if (!products) return fail("未找到 products 节点.");
  for (xmlNode* p : Children(products, "product")) cfg.products.push_back(read.Product(p));

  const xmlNode* startups = Child(root, "startups");
  if (!startups) {
    debugWriteToLog("未找到 startups 节点.");
    return true;
  }
  for (xmlNode* s : Children(startups, "startup")) cfg.startups.push_back(read.Startup(s));
  return true;
}

}  // namespace

// A missing file is only logged; parsing then throws and the failure lands in loadError_. A second
// load adds products, fonts and start entries to those already held.
bool TSysConfig::LoadFromFile(const std::string& fileName) {
  debugWriteToLog("进入TSysConfig.LoadFromFile.");
  bool result = false;
  loadError_.clear();
  try {
    if (!FileExists(fileName)) debugWriteToLog(fileName + "文件不存在.");
    XmlDoc doc = OpenDocument(fileName);
    result = ReadDocument(*this, xmlDocGetRootElement(doc.get()), loadError_);
  } catch (const std::exception& e) {
    loadError_ = std::string("[TSysConfig.LoadFromFile] 异常. ") + e.what();
    debugWriteToLog(loadError_);
  }
  debugWriteToLog("退出TSysConfig.LoadFromFile.");
  return result;
}

void TSysConfig::SetInstallPath(const std::string& folder) {
  // A later choice starts again from the products as they were before the first one, so the
  // products without a folder of their own follow the folder chosen last.
  if (!productsBeforeInstallPath_) productsBeforeInstallPath_ = products;
  else products = *productsBeforeInstallPath_;
  installPath = folder;
  for (TProductInfo& p : products) {
    // Each product's own folder replaces %INSTALLPATH%. For example, a product without a folder
    // whose zipFile is "%INSTALLPATH%a.7z", given folder "/opt/v/", gets "/opt/v/a.7z".
    if (p.regInfo.installPath.empty()) p.regInfo.installPath = folder;
    const std::string own = p.regInfo.installPath;
    ReplaceInstallPath(p.package.zipFile, own);
    ReplaceInstallPath(p.regInfo.uninstall, own);
    ReplaceInstallPath(p.regInfo.autoLaunchExe, own);
    for (TShortcutInfo& s : p.desktopShortcuts) ReplaceInstallPath(s.exe, own);
    for (TShortcutInfo& s : p.programShortcuts) ReplaceInstallPath(s.exe, own);
  }
}

std::string TSysConfig::FindExeFile(const std::string& exe,
                                    const std::string& installFolder) const {
  // The description names programs as the system does ("Keyscribe.exe"); here they are "Keyscribe".
  for (const std::string& name : {exe, ProgramFileName(exe)}) {
    // Tries the name as given, then as ProgramFileName gives it. Each is tried as it stands (a
    // relative name against the current folder), then under appPath, then under installFolder. The
    // first existing file wins, and none gives an empty string.
    if (FileExists(name)) return name;
    if (FileExists(appPath + name)) return appPath + name;
    if (FileExists(installFolder + name)) return installFolder + name;
  }
  return {};
}

}  // namespace velmora
