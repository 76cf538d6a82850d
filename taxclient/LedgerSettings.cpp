#include "LedgerSettings.h"

#include "ProfileFile.h"

namespace velmora::taxclient {

namespace {

// The authority's addresses are deployment values; these placeholders never resolve.
constexpr const char* DefaultEndpoint = "https://sfjr.tax.example/sfjr/SfjrService";
constexpr const char* DefaultServiceNamespace = "http://service.sfjr.tax.example/";
constexpr const char* DefaultDataNamespace = "http://www.tax.example/dataspec/";
constexpr const char* DefaultAppPassword = "kqmt#%847";
constexpr const char* DefaultPackageKey = "plantow5391";
constexpr const char* DefaultLoginKey = "marbletqxnvw_6824";
constexpr int DefaultTimeOut = 60;

// An empty value counts as unset, so a blank key never disables the client.
std::string Read(const ProfileFile& ini, const char* section, const char* key, const char* def) {
  std::string value = ini.ReadString(section, key);
  return value.empty() ? def : value;
}

}  // namespace

TLedgerSettings LoadLedgerSettings(const std::string& workPath) {
  ProfileFile ini(workPath + SysConfigFileName);
  TLedgerSettings s;
  s.Endpoint = Read(ini, "sys", "ledgerweburl", DefaultEndpoint);
  s.ServiceNamespace = Read(ini, "ledgerlink", "servicenamespace", DefaultServiceNamespace);
  s.DataNamespace = Read(ini, "ledgerlink", "datanamespace", DefaultDataNamespace);
  s.AppPassword = Read(ini, "ledgerlink", "apppassword", DefaultAppPassword);
  s.PackageKey = Read(ini, "ledgerlink", "packagekey", DefaultPackageKey);
  s.LoginKey = Read(ini, "ledgerlink", "loginkey", DefaultLoginKey);
  // A server that stops answering must never hold the caller for good.
  s.TimeOut = ini.ReadInteger("ledgerlink", "timeout", DefaultTimeOut);
  if (s.TimeOut <= 0) s.TimeOut = DefaultTimeOut;
  return s;
}

}  // namespace velmora::taxclient
