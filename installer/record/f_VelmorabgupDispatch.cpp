/*
 * Keeps the shared JSON list of registered client programs consistent across processes. Every
 * change goes through Commit: it takes the process mutex and opens the file under
 * UpdateFileLocked. A read step then rebuilds FRunningInfos from the file's current bytes, the
 * change is applied, and FileText is written back only when the change returns true. The first
 * load applies the clean-up rules and saves only if entries were dropped; later changes re-read
 * the file without clean-up. The C-linkage functions at the end turn ANSI arguments into UTF-8 and
 * turn every exception into a false result.
 */
#include "f_VelmorabgupDispatch.h"

#include "FileUpdate.h"
#include "Paths.h"
#include "Text.h"
#include "f_Debuglog.h"
#include "f_PubLib.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <stdexcept>

namespace velmora {

namespace {

using Json = nlohmann::ordered_json;

// The written lastUpdateTime has to be readable by StrToDateTimeStd on the next load, and that
// function accepts only "yyyy-MM-dd hh:mm:ss".
constexpr const char* TimeFormat = "yyyy-mm-dd hh:nn:ss";
constexpr int KeptMonths = 14;

std::string MonthText(const LocalDateTime& dt) { return FormatDateTime("yyyymm", dt); }

// The oldest month in which a start keeps an entry alive.
std::string OldestKeptMonth() {
  LocalDateTime now = Now();
  // Months are counted from year zero. In March 2026 this gives 2026*12 + 2 - 14 = 24300, which is
  // year 2025 and month 24300 % 12 + 1 = 1, so the result is "202501".
  int months = now.year * 12 + (now.month - 1) - KeptMonths;
  LocalDateTime oldest;
  oldest.year = months / 12;
  oldest.month = months % 12 + 1;
  oldest.day = 1;
  return MonthText(oldest);
}

// A count written as a number or as text; anything else counts 0, and is never written out, since
// a value nested deeper than the stack would take the program down with it.
int32_t TimesOf(const Json& value) {
  // The value 5 and the text "5" both give 5. The text "5x", a boolean, and 2.5 all give 0: 2.5
  // dumps as "2.5", and parsing stops at the "." before the end. A value beyond the int32 range
  // also gives 0.
  if (!value.is_string() && !value.is_number()) return 0;
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  int32_t times = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), times);
  return ec == std::errc() && end == text.data() + text.size() ? times : 0;
}

// The file is ANSI text; a byte-order mark, when a writer put one, says otherwise. A byte the code
// page does not define spoils only the entry holding it, never the other programs' entries.
std::string DecodeFileText(const std::string& bytes) {
  // Each check matches only at offset 0, and the mark is stripped so that the JSON parser never
  // sees it.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0) return ConvertText(bytes.substr(2), "UTF-16LE", "UTF-8");
  if (bytes.rfind("\xFE\xFF", 0) == 0) return ConvertText(bytes.substr(2), "UTF-16BE", "UTF-8");
  return AnsiToUtf8(bytes, Unconvertible::Replace);
}

std::string StringMember(const Json& element, const char* name) {
  auto it = element.find(name);
  // An absent or null member gives an empty string. A member of any other type makes get throw,
  // which aborts the whole ReadList.
  return it == element.end() || it->is_null() ? std::string() : it->get<std::string>();
}

}  // namespace

TStatInfo& TStatInfoList::Add(std::string date, int32_t times) {
  return FItems.emplace_back(TStatInfo{std::move(date), times});
}

TStatInfo* TStatInfoList::Find(const std::string& date) {
  for (TStatInfo& item : FItems)
    if (SameText(item.FDate, date)) return &item;
  return nullptr;
}

int TRunningInfoList::IndexOf(const std::string& exePath) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].FExePath, exePath)) return static_cast<int>(i);
  return -1;
}

TRunningInfo& TRunningInfoList::Add() { return FItems.emplace_back(); }

// There is no range check here; callers pass an index from IndexOf or Count() - 1.
void TRunningInfoList::Delete(int index) { FItems.erase(FItems.begin() + index); }

TVelmorabgupDispatch::TVelmorabgupDispatch(std::string fileName) : FFileName(std::move(fileName)) {
  // LoadRegisterInfoFromFile catches and logs its own failures, so construction always completes.
  LoadRegisterInfoFromFile();
}

// The save re-reads the file first, so it writes the list as the file holds it then, not this
// process's older copy.
TVelmorabgupDispatch::~TVelmorabgupDispatch() { SaveRegisterInfoToFile(); }

int TVelmorabgupDispatch::ReadList(const std::string& fileBytes, bool cleanUp) {
  // Clearing first means a throw partway through leaves a partial list; Reread restores its saved
  // copy in that case.
  FRunningInfos.Clear();
  std::string text = DecodeFileText(fileBytes);
  if (Trim(text).empty()) return 0;
  // Malformed text makes parse throw; the JSON literal null counts as an empty list.
  Json array = Json::parse(text);
  if (array.is_null()) return 0;
  if (!array.is_array()) throw std::runtime_error("the registration list is not a JSON array");

  const std::string oldestKept = OldestKeptMonth();
  for (const Json& element : array) {
    if (!element.is_object()) throw std::runtime_error("a registration is not a JSON object");
    std::string exe = StringMember(element, "exe");
    if (cleanUp && !FileExists(exe)) continue;

    TRunningInfo& info = FRunningInfos.Add();
    info.FExePath = exe;
    info.FProductID = StringMember(element, "productID");
    std::string time = StringMember(element, "lastUpdateTime");
    try {
      // An unreadable date is replaced by the current time, so the entry survives.
      info.FLastUpdateTime = StrToDateTimeStd(time);
    } catch (const std::invalid_argument&) {
      info.FLastUpdateTime = Now();
      if (cleanUp) debugWriteToLog("非法的日期: " + time);
    }
    bool recent = false;
    if (auto stats = element.find("statInfos"); stats != element.end() && stats->is_array())
      for (const Json& stat : *stats) {
        auto times = stat.find("times");
        TStatInfo& item = info.FStatInfos.Add(StringMember(stat, "date"),
                                              times == stat.end() ? 0 : TimesOf(*times));
        // A plain string comparison; it orders months correctly only while both sides are
        // six-digit "yyyymm" texts.
        recent = recent || item.FDate >= oldestKept;
      }
    // Removes the entry just added when none of its months reaches the oldest kept month; an entry
    // with no statInfos at all is dropped too.
    if (cleanUp && !recent) FRunningInfos.Delete(FRunningInfos.Count() - 1);
  }
  // This is the element count before any drops, which LoadRegisterInfoFromFile compares with the
  // number kept.
  return static_cast<int>(array.size());
}

std::string TVelmorabgupDispatch::FileText() const {
  Json array = Json::array();
  for (int i = 0; i < FRunningInfos.Count(); ++i) {
    const TRunningInfo& info = FRunningInfos[i];
    Json stats = Json::array();
    for (int s = 0; s < info.FStatInfos.Count(); ++s)
      stats.push_back({{"date", info.FStatInfos[s].FDate}, {"times", info.FStatInfos[s].FTimes}});
    array.push_back({{"exe", info.FExePath},
                     {"productID", info.FProductID},
                     {"lastUpdateTime", FormatDateTime(TimeFormat, info.FLastUpdateTime)},
                     {"statInfos", std::move(stats)}});
  }
  try {
    return Utf8ToAnsi(array.dump());
  } catch (const TextConversionError&) {
    // A path the code page cannot spell is kept intact as JSON escapes.
    return array.dump(-1, ' ', true);
  }
}

bool TVelmorabgupDispatch::LoadRegisterInfoFromFile() {
  debugWriteToLog("进入TVelmorabgupDispatch.LoadRegisterInfoFromFile.");
  bool result = false;
  try {
    int found = 0;
    auto load = [&](const std::optional<std::string>& bytes) {
      // A missing file throws while saving is still false, so Commit passes the exception on and
      // nothing is written.
      if (!bytes) throw std::runtime_error("Cannot open file \"" + FFileName + "\". No such file");
      found = ReadList(*bytes, true);
      if (found == 0 && Trim(DecodeFileText(*bytes)).empty()) debugWriteToLog("配置文件内容为空.");
      debugWriteToLog("当前注册环境数：" + std::to_string(FRunningInfos.Count()));
    };
    // Writes only if clean-up dropped something: five elements in the file with three kept gives 3
    // < 5.
    result = Commit(load, [&](TRunningInfoList& list) { return list.Count() < found; });
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TVelmorabgupDispatch.LoadRegisterInfoFromFile] 异常. ") + e.what());
  }
  debugWriteToLog("退出TVelmorabgupDispatch.LoadRegisterInfoFromFile.");
  return result;
}

void TVelmorabgupDispatch::Reread(const std::optional<std::string>& bytes) {
  if (!bytes) {
    FRunningInfos.Clear();
    return;
  }
  // A file that cannot be read any more is replaced by the list as this process knows it.
  TRunningInfoList known = FRunningInfos;
  try {
    ReadList(*bytes, false);
  } catch (const std::exception&) {
    // Text that no longer parses is then overwritten with this process's list, if the change
    // saves.
    FRunningInfos = std::move(known);
  }
}

bool TVelmorabgupDispatch::Commit(const FileRead& read, const ListChange& change) {
  // The file's lock orders processes; threads of a host that call the exports at once share the
  // one list in memory.
  std::lock_guard<std::mutex> guard(FLock);
  // The flag separates read and change failures, which are rethrown, from write failures, which
  // return false.
  bool saving = false;
  try {
    UpdateFileLocked(FFileName, [&](const std::optional<std::string>& bytes) -> std::optional<std::string> {
      read(bytes);
      // Returning nullopt leaves the file exactly as it was.
      if (!change(FRunningInfos)) return std::nullopt;
      saving = true;
      debugWriteToLog("进入TVelmorabgupDispatch.SaveRegisterInfoToFile.");
      return FileText();
    });
  } catch (const std::exception& e) {
    if (!saving) throw;
    debugWriteToLog(std::string("TVelmorabgupDispatch.SaveRegisterInfoToFile异常.") + e.what());
    debugWriteToLog("退出TVelmorabgupDispatch.SaveRegisterInfoToFile.");
    return false;
  }
  if (saving) debugWriteToLog("退出TVelmorabgupDispatch.SaveRegisterInfoToFile.");
  return true;
}

bool TVelmorabgupDispatch::Commit(const ListChange& change) {
  return Commit([this](const std::optional<std::string>& bytes) { Reread(bytes); }, change);
}

bool TVelmorabgupDispatch::SaveRegisterInfoToFile() {
  try {
    // The change always asks for a write, so the file is rewritten from the re-read list.
    return Commit([](TRunningInfoList&) { return true; });
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("TVelmorabgupDispatch.SaveRegisterInfoToFile异常.") + e.what());
    return false;
  }
}

bool TVelmorabgupDispatch::RegisterVelmorabgup(const std::string& exePath, const std::string& productID) {
  debugWriteToLog("进入TVelmorabgupDispatch.RegisterVelmorabgup.");
  bool result = false;
  try {
    result = Commit([&](TRunningInfoList& list) {
      int index = list.IndexOf(exePath);
      TRunningInfo& info = index >= 0 ? list[index] : list.Add();
      info.FExePath = exePath;
      info.FProductID = productID;
      // A re-registration also refreshes the time, which the clean-up does not check.
      info.FLastUpdateTime = Now();
      return true;
    });
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("TVelmorabgupDispatch.RegisterVelmorabgup异常.") + e.what());
  }
  debugWriteToLog("退出TVelmorabgupDispatch.RegisterVelmorabgup.");
  return result;
}

void TVelmorabgupDispatch::EncreaseTimes(const std::string& exePath) {
  debugWriteToLog("进入TVelmorabgupDispatch.EncreaseTimes.");
  try {
    Commit([&](TRunningInfoList& list) {
      int index = list.IndexOf(exePath);
      if (index < 0) {
        debugWriteToLog("未找到[" + exePath + "]的注册环境,不能计数.");
        // An unknown program writes nothing.
        return false;
      }
      TStatInfoList& stats = list[index].FStatInfos;
      std::string month = MonthText(Now());
      TStatInfo* item = stats.Find(month);
      // A month's first start creates its item at 0, and the increment below makes it 1.
      if (!item) item = &stats.Add(month);
      ++item->FTimes;
      return true;
    });
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("[TVelmorabgupDispatch.EncreaseTimes] 异常. ") + e.what());
  }
  debugWriteToLog("退出TVelmorabgupDispatch.EncreaseTimes.");
}

bool TVelmorabgupDispatch::UnregisterVelmorabgup(const std::string& exePath) {
  debugWriteToLog("进入TVelmorabgupDispatch.UnregisterVelmorabgup.");
  bool result = false;
  try {
    result = Commit([&](TRunningInfoList& list) {
      // The file is written even when the path was not registered.
      if (int index = list.IndexOf(exePath); index >= 0) list.Delete(index);
      return true;
    });
  } catch (const std::exception& e) {
    debugWriteToLog(std::string("TVelmorabgupDispatch.UnregisterVelmorabgup异常.") + e.what());
  }
  debugWriteToLog("退出TVelmorabgupDispatch.UnregisterVelmorabgup");
  return result;
}

TVelmorabgupDispatch& VelmorabgupDispatch() {
  // GetUpdateServiceDir is read once, here, and the destructor's save runs during static
  // destruction at process exit.
  static TVelmorabgupDispatch dispatch(GetUpdateServiceDir() + VelmorabgupFileName);
  return dispatch;
}

}  // namespace velmora

// Nothing may escape into a caller that knows no C++; a failure is a false result.
bool RegisterVelmorabgupIntf(const char* exePath, const char* productID) {
  try {
    using namespace velmora;
    // A null argument is treated as empty text.
    std::string exe = AnsiToUtf8(exePath ? exePath : "");
    TVelmorabgupDispatch& dispatch = VelmorabgupDispatch();
    bool result = dispatch.RegisterVelmorabgup(exe, AnsiToUtf8(productID ? productID : ""));
    // A start is counted only after a successful registration; the count's own failure does not
    // change the result.
    if (result) dispatch.EncreaseTimes(exe);
    return result;
  } catch (...) {
    return false;
  }
}

bool UnregisterVelmorabgupIntf(const char* exePath) {
  try {
    using namespace velmora;
    return VelmorabgupDispatch().UnregisterVelmorabgup(AnsiToUtf8(exePath ? exePath : ""));
  } catch (...) {
    return false;
  }
}
