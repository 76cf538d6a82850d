#pragma once
// The install usage report: one event saying that the product was installed (or why not), with
// the machine's identity, the area and the product code, handed to the environment updater.
#include <cstdint>
#include <string>

namespace velmora {

class TZephEnvUpdate;

// Sets the item `name` of a ";"-separated list of name=value items. The value is escaped ("="
// as "&eq%", ";" as "&lim%"); a new item is appended, a replacement rebuilds the list with a
// ";" after every item.
std::string SetKvValue(const std::string& list, const std::string& name, const std::string& value);

class THotGather {
public:
  explicit THotGather(TZephEnvUpdate& envUpdate) : envUpdate_(envUpdate) {}
  THotGather(const THotGather&) = delete;
  THotGather& operator=(const THotGather&) = delete;

  void SetAreaCode(const std::string& areaCode) { areaCode_ = areaCode; }
  // The report theme; without one nothing is reported.
  void SetKey(const std::string& key) { key_ = key; }
  void SetAppId(const std::string& appId) { appId_ = appId; }
  void SetUninstall(bool uninstall) { uninstall_ = uninstall; }
  void SetInstallStatus(int32_t status) { installStatus_ = status; }
  void SetLastError(const std::string& lastError) { lastError_ = lastError; }

  // Builds the event now (machine identity and time included) and hands it to the library.
  // Never fails: a report that cannot be made is simply not made.
  void SendReport();

private:
  std::string EventText() const;

  TZephEnvUpdate& envUpdate_;
  std::string areaCode_;
  std::string key_;
  std::string appId_;
  bool uninstall_ = false;
  int32_t installStatus_ = 0;
  std::string lastError_;
};

// The process's report, created on first use, handed over through ZephEnvUpdate().
THotGather& HotGather();

}  // namespace velmora
