#pragma once
// The background updater's list of installed client programs, with their product codes and a
// monthly count of their starts, kept in one JSON file that every program of the maker shares.
// Each change is made to the list as the file holds it at that moment, under a lock all
// processes take, so programs that change the list at once keep each other's change.
#include "Clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The file's name in the update service's folder.
inline constexpr const char* VelmorabgupFileName = "VOvovaZivozi.cfg";

struct TStatInfo {
  std::string FDate;  // the month, "yyyymm"
  int32_t FTimes = 0;
};

class TStatInfoList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const TStatInfo& operator[](int index) const { return FItems[index]; }
  TStatInfo& Add(std::string date, int32_t times = 0);
  // The month's item, case-insensitively; nullptr when missing.
  TStatInfo* Find(const std::string& date);

private:
  std::vector<TStatInfo> FItems;
};

struct TRunningInfo {
  std::string FExePath;
  std::string FProductID;
  LocalDateTime FLastUpdateTime;
  TStatInfoList FStatInfos;
};

class TRunningInfoList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const TRunningInfo& operator[](int index) const { return FItems[index]; }
  TRunningInfo& operator[](int index) { return FItems[index]; }
  // The program's entry, its path compared without regard to case; -1 when missing.
  int IndexOf(const std::string& exePath) const;
  TRunningInfo& Add();
  void Delete(int index);
  void Clear() { FItems.clear(); }

private:
  std::vector<TRunningInfo> FItems;
};

class TVelmorabgupDispatch {
public:
  // Loads the list from `fileName`; the destructor saves it.
  explicit TVelmorabgupDispatch(std::string fileName);
  ~TVelmorabgupDispatch();
  TVelmorabgupDispatch(const TVelmorabgupDispatch&) = delete;
  TVelmorabgupDispatch& operator=(const TVelmorabgupDispatch&) = delete;

  const std::string& FileName() const { return FFileName; }
  const TRunningInfoList& RunningInfos() const { return FRunningInfos; }

  // Adds or refreshes the program's entry; the result of the save.
  bool RegisterVelmorabgup(const std::string& exePath, const std::string& productID);
  // Counts one start of a registered program in the current month.
  void EncreaseTimes(const std::string& exePath);
  // Removes the program's entry; the result of the save.
  bool UnregisterVelmorabgup(const std::string& exePath);

  // Reads the file, dropping entries whose program is gone or that saw no start in the last
  // 14 months; a file that lost entries so is saved at once.
  bool LoadRegisterInfoFromFile();
  // Writes the list as the file holds it now, cleaned up.
  bool SaveRegisterInfoToFile();

private:
  using FileRead = std::function<void(const std::optional<std::string>& bytes)>;
  using ListChange = std::function<bool(TRunningInfoList&)>;
  // Under the file's lock: `read` takes the list from the file, `change` works on it and returns
  // true when the file is to be written. False when the file could not be written (logged as a
  // failed save); whatever `read` or `change` throws passes through.
  bool Commit(const FileRead& read, const ListChange& change);
  // The same after a re-read of the file as it is now.
  bool Commit(const ListChange& change);
  void Reread(const std::optional<std::string>& bytes);
  // Fills the list from the file's bytes; the number of array elements found. The clean-up
  // rules apply when the process first loads the list; a re-read before a change takes the file
  // as it is, so a program registered a moment ago and not yet counted stays.
  int ReadList(const std::string& fileBytes, bool cleanUp);
  std::string FileText() const;

  std::string FFileName;
  TRunningInfoList FRunningInfos;
  std::mutex FLock;  // one change of the list at a time within the process
};

// The process's dispatcher over the list in the update service's folder (GetUpdateServiceDir):
// loaded on first use, saved when the process ends.
TVelmorabgupDispatch& VelmorabgupDispatch();

}  // namespace velmora

// The registration functions other programs bind by name, with ANSI text arguments. The
// installer carries them; for other programs they ship in the library VOvovaZivozi beside it.
extern "C" {
// Registers the program and counts one start of it; the registration's result.
bool RegisterVelmorabgupIntf(const char* exePath, const char* productID);
bool UnregisterVelmorabgupIntf(const char* exePath);
}
