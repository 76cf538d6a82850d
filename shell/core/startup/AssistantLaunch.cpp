/*
 * Decides at start-up whether the shell hands its work to another installed program, and starts
 * that program. MakeAssistantContext puts the command line, a device-interface accessor, settings
 * and callbacks into a TAssistantContext, which the other functions read.
 * ShouldHandOverToAssistant checks the run mode, the area code and app id, the device's uninstall
 * flag, the assistant's path, a device version of at least 6.1.3 and a taxpayer number, then
 * starts the assistant with the original arguments. RunAssistantPreCheck unpacks a tool archive,
 * runs the tool for listed taxpayer numbers, reports the outcome and restarts the archive
 * download. StartSlimUp picks among several programs by app id.
 */
#include "AssistantLaunch.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <sstream>

#include "AsynDownLoadFile.h"
#include "DesCipher.h"
#include "Paths.h"
#include "Processes.h"
#include "ProfileFile.h"
#include "Registry.h"
#include "SevenZipArchive.h"
#include "ShellSettings.h"
#include "Text.h"
#include "f_HotspotReport.h"
#include "f_WBXAppsafeExtInterface.h"

namespace velmora::shell {

namespace {

constexpr size_t kAppsInfoBuffer = 1024 * 1024;
constexpr const char* kAssistantApp = "HB_TKVQ_BWPR";

// Traces write "-1" for true and "0" for false.
std::string Flag(bool value) { return value ? "-1" : "0"; }

// The program of an installed product: its "InstalledPath" and "FileName" joined.
std::string ProductProgram(const std::string& productCode) {
  // A missing key, or an empty "InstalledPath" or "FileName", gives "".
  const auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora\\" + productCode, RegAccess::Read);
  if (!key) return {};
  const std::string folder = key->ReadString("InstalledPath");
  const std::string file = key->ReadString("FileName");
  if (folder.empty() || file.empty()) return {};
  // Separators are normalized and the trailing delimiter is dropped, so the join has exactly one
  // delimiter.
  return ExcludeTrailingPathDelimiter(NormalizeSeparators(folder)) + PathDelim + file;
}

// Starts the program in its own folder; whether it started is not checked.
void Open(const std::string& program, const std::string& parameters) {
  ShellOpen(program, parameters, ExtractFilePath(program), ShowMode::Normal);
}

// An argument passed on as one argument, whatever blanks or quotes it holds.
std::string QuotedArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  return quoted.append(backslashes * 2, '\\') + "\"";
}

// The member "taxpayers" of the device's taxpayer file (8-bit text).
nlohmann::json ParseTaxpayers(const std::string& ansi) {
  // Throws on text that is not JSON, so callers catch; a missing member gives null.
  return nlohmann::json::parse(AnsiToUtf8(ansi, Unconvertible::Replace)).value("taxpayers", nlohmann::json());
}

bool Listed(const std::string& taxpayer, const std::string& listFile) {
  // A missing file counts as an empty list, so no number is listed.
  std::istringstream lines(FileExists(listFile) ? ReadFileBytes(listFile) : std::string());
  for (std::string line; std::getline(lines, line);) {
    // Each line is trimmed and compared case-insensitively; blank lines never match.
    const std::string number(Trim(AnsiToUtf8(line, Unconvertible::Replace)));
    if (!number.empty() && SameText(number, taxpayer)) return true;
  }
  return false;
}

std::string ArchiveKey(const std::string& base64) {
  try {
    // Text that is not valid base64 gives an empty key rather than an exception.
    return base64.empty() ? std::string() : Base64Decode(base64);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

TAssistantContext MakeAssistantContext(const std::string& programDir, TTraceLine trace,
                                       std::function<std::string()> assistantPath,
                                       std::function<void()> handOverWait) {
  TAssistantContext context;
  // programDir gets a trailing delimiter for later joins, but HotspotHost and ShellSetting get the
  // raw folder.
  context.programDir = IncludeTrailingPathDelimiter(programDir);
  context.args = CommandLineArgs();
  context.runInZqbMode = IsRunInZqbMode(context.args);
  context.trace = std::move(trace);
  // The accessor returns the device singleton on each call, so the device is only touched when a
  // check runs.
  context.device = []() -> TWBXExtInterface& { return TWBXExtInterface::Instance(); };
  context.assistantPath = std::move(assistantPath);
  context.handOverWait = std::move(handOverWait);
  context.hotspotHost = HotspotHost(programDir);
  context.downloadHost = ShellSetting(programDir, "VELMORA_DOWNLOAD_HOST", "assistant", "downloadhost");
  context.archiveKey = ShellSetting(programDir, "VELMORA_ARCHIVE_KEY", "assistant", "archivekey");
  return context;
}

bool IsRunInZqbMode(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += arg + ";";
  // The arguments are joined, so a match anywhere in any argument counts, in any case.
  return LowerAscii(joined).find("runmode=zqb") != std::string::npos;
}

// Returns true once the program started, whether or not it ended within limitMs.
bool RunAndWait(const std::string& program, const std::string& parameters, int limitMs) {
  const StartOutcome started = ShellOpen(program, parameters, ExtractFilePath(program), ShowMode::Normal);
  if (!started) return false;
  WaitForProcess(started.pid, std::chrono::milliseconds(limitMs));
  return true;
}

// A failing device call or an empty path counts as not disabled; only Unins=1 in the device's
// ZsUnins.ini disables the assistant.
bool IsAssistantDisabledOnDevice(const TAssistantContext& context) {
  std::string result;
  if (context.device().GetWBXRemovableDisk(result) != 0) return false;
  const std::string root = GetResultValue(result, "Path");
  if (root.empty()) return false;
  const std::string file = IncludeTrailingPathDelimiter(NormalizeSeparators(root)) + "CarryDesk/UserData/ZsUnins.ini";
  return FileExists(file) && ProfileFile(file).ReadInteger("info", "Unins", 0) == 1;
}

// The text must start with V (any case), and each of the first three numbers must reach its bound
// separately. For example, "V6.1.003" against 6,1,3 gives 6,1,3,0 and passes, while "V7.0.0"
// against 6,1,0 fails, since 0 < 1. Pieces that are not plain digits, or that have nine digits or
// more, count 0, which keeps stoi from overflowing.
bool CheckDeviceVersion(const TAssistantContext& context, int major, int minor, int patch, std::string* version) {
  bool passed = false;
  std::string result;
  if (context.device().GetWBXVersion(result) != 0) {
    context.trace("启动：GetWBXVersion失败");
  } else {
    const std::string text = GetResultValue(result, "version");
    if (version) *version = text;
    context.trace("启动：GetWBXVersion= " + text + " 判断是V6.1.003");
    const std::string upper = UpperAscii(text);
    if (!upper.empty() && upper[0] == 'V') {
      // The text with "." appended, cut at every "." (the empty piece after the last one too):
      // "V6.1" has the pieces 6, 1 and an empty one, which counts 0.
      std::vector<int> numbers;
      const std::string pieces = upper.substr(1) + ".";
      for (size_t begin = 0, dot; begin <= pieces.size(); begin = dot + 1) {
        dot = std::min(pieces.find('.', begin), pieces.size());
        const std::string piece = pieces.substr(begin, dot - begin);
        const bool whole = !piece.empty() && piece.size() < 9 && piece.find_first_not_of("0123456789") == std::string::npos;
        numbers.push_back(whole ? std::stoi(piece) : 0);
      }
      // A text with fewer than two dots, such as "V6", yields fewer than three numbers and fails.
      passed = numbers.size() >= 3 && numbers[0] >= major && numbers[1] >= minor && numbers[2] >= patch;
    }
  }
  context.trace("启动：ChkZQBVer = " + Flag(passed));
  return passed;
}

std::string GetDeviceTaxpayer(const TAssistantContext& context) {
  try {
    std::string result;
    context.device().GetWBXAppsInfo(result, kAppsInfoBuffer);
    // Anything other than that apps-info code in the device's list ends the search with "".
    if (GetResultValue(result, "AppsInfo").find("092801GD010000") == std::string::npos) {
      context.trace("当前不是随行匣环境（排队托办匣等），所以不安装");
      return {};
    }
    if (const int answer = context.device().GetWBXGetTaxpayer(result, kAppsInfoBuffer); answer != 0) {
      context.trace("GetWBXGetTaxpayer返回：" + std::to_string(answer));
      return {};
    }
    const std::string file = NormalizeSeparators(GetResultValue(result, "taxpayerfile"));
    if (!FileExists(file)) {
      context.trace("GetWBXGetTaxpayer 文件未找到：" + file);
      return {};
    }
    const std::string text = ReadFileBytes(file);
    const nlohmann::json taxpayers = ParseTaxpayers(text);
    std::string number;
    if (taxpayers.is_array() && !taxpayers.empty()) {
      // Only the first taxpayer's "nsrsbh" is used; a missing member gives "".
      number = taxpayers[0].value("nsrsbh", "");
    } else {
      context.trace((taxpayers.is_array() ? "GetWBXGetTaxpayer JSON错误2：" : "GetWBXGetTaxpayer JSON错误：") +
                    AnsiToUtf8(text, Unconvertible::Replace));
    }
    // The device's taxpayer file is deleted once read, even when its JSON lacked taxpayers. If
    // parsing throws, the catch returns "" and the file stays.
    std::remove(file.c_str());
    return number;
  } catch (const std::exception&) {
    return {};
  }
}

bool HasDeviceTaxpayer(const TAssistantContext& context) {
  bool has = false;
  try {
    std::string result;
    // Only a negative answer counts as failure here, unlike GetDeviceTaxpayer, which stops on any
    // nonzero answer. This function leaves the taxpayer file in place.
    if (context.device().GetWBXGetTaxpayer(result, 1024) < 0) {
      context.trace("助手启动：WBXGetTaxpayer无法获取税号");
    } else {
      const std::string file = NormalizeSeparators(GetResultValue(result, "taxpayerfile"));
      std::string text;
      try {
        text = ReadFileBytes(file);
      } catch (const std::exception&) {
      }
      if (text.empty()) {
        context.trace("助手启动：taxpayerfile返加为空");
      } else if (const nlohmann::json taxpayers = ParseTaxpayers(text); taxpayers.is_array() && taxpayers.empty()) {
        context.trace("助手启动：taxpayerfile的JSON taxpayers为空");
      } else if (taxpayers.is_array()) {
        // Only a non-empty trimmed number in the first entry makes this true; a non-array member
        // gives false without a trace.
        const std::string number(Trim(taxpayers[0].value("nsrsbh", "")));
        if (!number.empty()) {
          context.trace("助手启动：FNsrsbh = " + number);
          has = true;
        }
      }
    }
  } catch (const std::exception&) {
    has = false;
  }
  context.trace("助手启动：shIsCanRun：" + Flag(has));
  return has;
}

bool RunAssistantPreCheck(const TAssistantContext& context) {
  // The report starts filled for this check; the later steps set the taxpayer number, status and
  // reason.
  THotspotReport report{"tkweb", "07040100050000", "zqb.gdzqb2dzb", "", "", "", "bwpr20", "", "440000", "", "", "3", ""};
  bool due = false;
  bool answer = false;
  // Outside that run mode, no report is sent and the result is false.
  if (!context.runInZqbMode) return false;
  report.zqb = report.zqbIn = "Y";
  const auto send = [&] { SendHotspotReport(report, context.hotspotHost, context.trace, context.adapters); };
  try {
    const std::string folder = context.programDir + "Zqb2Dzb/";
    const std::string archive = folder + "gdzqb2dzb.7z";
    if (!FileExists(archive)) return false;
    // due marks a report still owed; it is set only once the archive exists, so a missing archive
    // sends nothing.
    due = true;
    std::string version;
    if (!CheckDeviceVersion(context, 6, 1, 0, &version)) {
      context.trace("启动：非6.1.0");
      // An empty version means the device call itself failed, which is reported as a device not
      // inserted.
      if (!version.empty()) {
        report.reason = "当前随行匣版本[" + version + "]不到6.1.0";
      } else {
        report.zqbIn = "N";
        report.reason = "随行匣未插入";
      }
    } else if (report.nsrsbh = std::string(Trim(GetDeviceTaxpayer(context))); report.nsrsbh.empty()) {
      report.reason = "税号未取到";
    } else {
      const std::string list = folder + "gdzqb2dzb.txt";
      // The old list is removed first, so a failed extraction, whose errors are ignored, leaves no
      // list and the number counts as not listed (status "2").
      std::remove(list.c_str());
      try {
        auto reader = CreateArchiveReader(CLSID_CFormat7z, context.programDir, SevenZipLookup::Shell);
        reader->OpenArchiveFile(archive);
        reader->ExtractAllToFolder(folder);
      } catch (const std::exception&) {
      }
      // True once extraction has been tried, whether or not the number was listed.
      answer = true;
      if (Listed(report.nsrsbh, list)) {
        const std::string tool = folder + ProgramFileName("Zqb2Dzb.exe");
        context.trace("启动" + tool);
        report.status = "1";
        // The report goes out before the tool runs, which can take up to 30 s, and due is cleared
        // so it is not sent twice.
        due = false;
        send();
        RunAndWait(tool, "", 30000);
      } else {
        context.trace("无法启动,税号:" + report.nsrsbh);
        report.status = "2";
      }
      // The download is restarted after each listed or unlisted attempt, to refresh the archive.
      TAsynDownLoadFile::Start(TAsynDownLoadFile(archive, ToolArchiveUrl(context.downloadHost),
                                                 ArchiveKey(context.archiveKey), context.trace));
    }
  } catch (const std::exception& e) {
    // An exception sets status "3"; the report is still sent at the end if due was set.
    report.status = "3";
    report.reason = std::string("错误：") + e.what();
    context.trace(std::string("CheckNsrsbhAndCallTool ") + e.what());
  }
  if (due) send();
  return answer;
}

void StartSlimUp(const TAssistantContext& context, const std::string& appId, const std::string& areaCode,
                 const std::string& productCode) {
  if (SameText(appId, "GD_TKVQ_BWPR") || SameText(appId, kAssistantApp)) {
    const std::string workbench = ProductProgram("22530100010000");
    const std::string other = ProductProgram("09730100030000");
    // Both products must be installed and both programs present; then the workbench starts, the
    // shell waits for the hand-over and nothing else runs.
    if (!workbench.empty() && !other.empty() && FileExists(workbench) && FileExists(other)) {
      context.trace("启动工作台3.0并退出聚账:" + workbench);
      Open(workbench, "");
      context.handOverWait();
      return;
    }
    const std::string gs = context.programDir + ProgramFileName("AppSlimUp_GSMrdq.exe");
    if (FileExists(gs)) {
      // The area code is cut to four digits and padded with six zeros, so "4403051234" becomes
      // "4403000000". There is no return after this launch, so the checks below still run.
      const std::string parameters = "CPBM=" + productCode + ";AreaCode=" + areaCode.substr(0, 4) + "000000" +
                                     ";IsRunAtZqb=" + (context.runInZqbMode ? "1" : "0");
      context.trace("AppSlimUp_GSMrdq.exe " + parameters);
      Open(gs, parameters);
    }
  }
  // Only for GD_TKVQ_BWPR; in that run mode the device must also reach 6.1.3.
  if (SameText(appId, "GD_TKVQ_BWPR") && (!context.runInZqbMode || CheckDeviceVersion(context, 6, 1, 3))) {
    const std::string assistant = context.assistantPath();
    if (!assistant.empty() && FileExists(assistant) && (!context.runInZqbMode || !IsAssistantDisabledOnDevice(context))) {
      context.trace("启动MRDQ并退出聚账:" + assistant);
      Open(assistant, context.runInZqbMode ? " LaunchedByZQB runmode=zqb" : "");
      context.handOverWait();
      return;
    }
  }
  // Reached whenever no hand-over returned early, even after the GSMrdq launch above.
  const std::string mrdq = context.programDir + ProgramFileName("AppSlimUp_Mrdq.exe");
  if (FileExists(mrdq)) {
    const std::string parameters = "ChannelId=Bwpr20;AreaCode=" + areaCode;
    context.trace("RunAppSlimUp_Mrdq 参数：" + parameters);
    Open(mrdq, parameters);
  }
}

bool ShouldHandOverToAssistant(const TAssistantContext& context) {
  // Each refusal logs its reason, if any, and then a common line. The checks after the assistant
  // path is found return false without that line.
  const auto refuse = [&](const char* why) {
    if (why) context.trace(why);
    context.trace("助手启动：未符合启动助手条件");
    return false;
  };
  if (!IsRunInZqbMode(context.args)) return refuse("助手启动：当前未按随行模式启动");
  const std::string config = context.programDir + "Config/EnviParams.cfg";
  if (!FileExists(config)) return refuse(nullptr);
  std::string area, id;
  try {
    // Text that is not JSON throws and is refused; absent members leave area and id empty, which
    // fails the next check.
    const nlohmann::json envi = nlohmann::json::parse(ReadFileBytes(config));
    if (envi.contains("EnviParams") && envi["EnviParams"].is_object()) {
      area = envi["EnviParams"].value("areaCode", "");
      id = envi["EnviParams"].value("appID", "");
    }
  } catch (const std::exception&) {
    return refuse(nullptr);
  }
  context.trace("助手启动：sAreaCode=" + area + "sAppid = " + id);
  // Both conditions are needed: an area code starting with "13" and an app id equal, in any case,
  // to kAssistantApp.
  if (!StartsText("13", area) || !SameText(id, kAssistantApp)) {
    return refuse("助手启动：区域不是13 且appid不是HB_TKVQ_BWPR");
  }
  if (IsAssistantDisabledOnDevice(context)) return refuse(nullptr);
  context.trace("助手启动：isCanRunMRDQ 返回true");
  context.trace("助手启动：09730100010000");
  const std::string assistant = context.assistantPath();
  if (assistant.empty() || !FileExists(assistant)) {
    context.trace("助手启动：未找到安装路径");
    return false;
  }
  context.trace("助手启动");
  if (!CheckDeviceVersion(context, 6, 1, 3)) {
    context.trace("助手启动：sver：");
    return false;
  }
  if (!HasDeviceTaxpayer(context)) return false;
  std::string parameters = "LaunchedByZQB runmode=zqb";
  // Every original argument is quoted again, so the assistant receives each one as it was given.
  for (const std::string& arg : context.args) parameters += " " + QuotedArgument(arg);
  context.trace("助手启动：执行 " + assistant);
  Open(assistant, parameters);
  return true;
}

}  // namespace velmora::shell
