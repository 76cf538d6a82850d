#pragma once
// The client's settings, read from "SysConfig.ini" in its own folder. Every value has the
// shipped default; a deployment overrides a value by writing its key.
#include <string>

namespace velmora::taxclient {

struct TLedgerSettings {
  std::string Endpoint;          // [sys] ledgerweburl
  std::string ServiceNamespace;  // [ledgerlink] servicenamespace
  std::string DataNamespace;     // [ledgerlink] datanamespace
  std::string AppPassword;       // [ledgerlink] apppassword
  std::string PackageKey;        // [ledgerlink] packagekey
  std::string LoginKey;          // [ledgerlink] loginkey
  int TimeOut = 0;               // [ledgerlink] timeout: seconds without data moving
};

inline constexpr const char* SysConfigFileName = "SysConfig.ini";

// `workPath` is the program's folder with its trailing separator.
TLedgerSettings LoadLedgerSettings(const std::string& workPath);

}  // namespace velmora::taxclient
