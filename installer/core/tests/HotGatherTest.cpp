#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "Clock.h"
#include "EnvUpdateJournal.h"
#include "MachineIdentity.h"
#include "f_HotGather.h"
#include "f_ZephEnvUpdateInterface.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using velmora::testing::EnvUpdateCalls;
using velmora::testing::EnvUpdateFolder;
using velmora::testing::EnvUpdateStandIn;
using velmora::testing::GatheredEvent;

// The cases show that a replaced name keeps its place and leaves a trailing ";". An append drops
// the list's trailing ";". In a value, "=" becomes "&eq%" and ";" becomes "&lim%". A bare item
// such as "flag" gains "=", and an empty item is dropped, so "flag;;a=1" with a="" gives
// "flag=;a=;".
TEST(SetKvValue, AppendsAndReplacesItems) {
  struct Case {
    std::string list, name, value, expected;
  };
  const Case cases[] = {
      {"", "AppVer", "1.0.000", "AppVer=1.0.000"},
      {"AppVer=1.0.000", "content", "", "AppVer=1.0.000;content="},
      {"a=1;", "b", "2", "a=1;b=2"},
      {"A=1", "a", "2", "A=1;a=2"},  // names compare exactly
      {"a=1", "b", "x=y;z", "a=1;b=x&eq%y&lim%z"},
      {"a=1;b=2", "a", "3", "a=3;b=2;"},
      {"a=1;b=2;", "b", "x;", "a=1;b=x&lim%;"},
      {"flag;;a=1", "a", "", "flag=;a=;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SetKvValue(c.list, c.name, c.value), c.expected) << c.list << " / " << c.name;
}

class EnvUpdate : public velmora::testing::SandboxTest {
protected:
  void TearDown() override {
    unsetenv("VELMORA_ZEPHENVUPDATE_INIT");
    unsetenv("VELMORA_ZEPHENVUPDATE_ANSWER");
  }

  // The stand-in copied into `folder`; returns its path there.
  std::string Place(const std::string& folder) {
    ForceDirectories(folder);
    std::string path = folder + fs::path(EnvUpdateStandIn()).filename().string();
    fs::copy_file(EnvUpdateStandIn(), path);
    return path;
  }

  std::vector<std::string> Calls(const std::string& name) {
    std::vector<std::string> texts;
    for (const auto& call : EnvUpdateCalls())
      if (call["call"] == name) texts.push_back(call[name == "TrackCustomData" ? "dataText" : "startText"]);
    return texts;
  }
};

TEST_F(EnvUpdate, LibraryIsTakenFromBesideTheProgramOrElseFromTheSystemDrive) {
  struct Case {
    std::string name;
    bool beside;
    std::string onSystemDrive;  // "library", "garbage" or nothing
    bool loaded;
  };
  const Case cases[] = {{"beside the program first", true, "garbage", true},
                        {"on the system drive", false, "library", true},
                        {"nowhere", false, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ + "program");
    fs::remove_all(EnvUpdateFolder());
    // The constructor always gets the beside path, even when nothing is there. The system-drive
    // folder is where the library is looked for next.
    const std::string beside = dir_ + "program/" + LibraryFileName("ZephEnvUpdateSDK.dll");
    if (c.beside) Place(dir_ + "program/");
    if (c.onSystemDrive == "library") Place(EnvUpdateFolder());
    // A file with the library's name but text contents: in the first case it shows the beside copy
    // is the one used.
    if (c.onSystemDrive == "garbage") WriteFileBytes(Place(EnvUpdateFolder()), "not a library");

    TZephEnvUpdate envUpdate(beside);
    std::string start = "AreaCode=4401";
    EXPECT_EQ(envUpdate.InitEnvUpdate(start), c.loaded ? 0 : -1);
    std::string data = "AppVer=1.0.000";
    envUpdate.TrackData("", "07380100010000", "theme", data);
    EXPECT_EQ(envUpdate.Loaded(), c.loaded);
    EXPECT_EQ(Calls("InitializeZephEnvUpdate"),
              c.loaded ? std::vector<std::string>{"AreaCode=4401"} : std::vector<std::string>{});
    EXPECT_EQ(Calls("TrackCustomData"), c.loaded ? std::vector<std::string>{"AppVer=1.0.000"} : std::vector<std::string>{});
  }
}

TEST_F(EnvUpdate, EveryEntryPointIsBoundByName) {
  TZephEnvUpdate envUpdate(EnvUpdateStandIn());
  std::string start;
  // Names are looked up only after a successful start, so this checks the state after loading.
  ASSERT_EQ(envUpdate.InitEnvUpdate(start), 0);
  for (const char* name :
       {"InitializeZephEnvUpdate", "FinalizaZephEnvUpdate", "TrackAppStart", "TrackAppEnd", "TrackPageStart",
        "TrackPageEnd", "TrackEvent", "ReportAppState", "TrackCustomData", "setTrackDebugMode", "SendTaskData",
        "SetGatherSwitchOn", "SetGatherSwitchOff", "SetProxy", "PlugInInstall", "Install", "RepairInstall",
        "UnInstall"})
    EXPECT_TRUE(envUpdate.Bound(name)) << name;
}

TEST_F(EnvUpdate, FailedStartSilencesTheLibraryButKeepsItLoaded) {
  setenv("VELMORA_ZEPHENVUPDATE_INIT", "-1", 1);
  TZephEnvUpdate envUpdate(EnvUpdateStandIn());
  std::string start = "AreaCode=4401";
  EXPECT_EQ(envUpdate.InitEnvUpdate(start), -1);
  // The second start returns -1 again, but the journal below holds one start call, so the library
  // is not asked twice.
  EXPECT_EQ(envUpdate.InitEnvUpdate(start), -1);
  std::string data = "AppVer=1.0.000";
  envUpdate.TrackData("", "07380100010000", "theme", data);
  EXPECT_EQ(Calls("InitializeZephEnvUpdate").size(), 1u);
  EXPECT_TRUE(Calls("TrackCustomData").empty());
  EXPECT_TRUE(envUpdate.Loaded());
  EXPECT_TRUE(envUpdate.Bound("TrackEvent"));
}

TEST_F(EnvUpdate, TextsThatDoNotFitTheBufferAreNotHandedOver) {
  // For example, a buffer of 8 bytes takes texts of at most 7.
  const size_t fits = TZephEnvUpdate::kBufferSize - 1;  // the terminating zero needs its byte
  // GBK needs two bytes where UTF-8 needs three: the buffer counts the bytes handed over.
  std::string wide;
  // fits/2 copies make at most fits bytes in GBK but about 1.5 times as many in UTF-8. Such a text
  // is accepted only if the length is measured after conversion.
  for (size_t i = 0; i < fits / 2; ++i) wide += "税";
  struct Case {
    std::string name, text;
    bool handedOver;
  };
  const Case cases[] = {{"longest that fits", std::string(fits, 'x'), true},
                        {"one byte more", std::string(fits + 1, 'x'), false},
                        {"Chinese text that fits in ANSI", wide, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(EnvUpdateFolder());
    TZephEnvUpdate envUpdate(EnvUpdateStandIn());
    std::string start = c.text;
    EXPECT_EQ(envUpdate.InitEnvUpdate(start), c.handedOver ? 0 : -1);
    EXPECT_EQ(Calls("InitializeZephEnvUpdate"), c.handedOver ? std::vector<std::string>{c.text}
                                                             : std::vector<std::string>{});

    // A second instance with an empty start, so the data text is measured on its own.
    TZephEnvUpdate tracker(EnvUpdateStandIn());
    std::string empty;
    ASSERT_EQ(tracker.InitEnvUpdate(empty), 0);
    std::string data = c.text;
    tracker.TrackData("", "07380100010000", "theme", data);
    EXPECT_EQ(Calls("TrackCustomData"), c.handedOver ? std::vector<std::string>{c.text}
                                                     : std::vector<std::string>{});
    // Neither an accepted nor a refused data text is changed by TrackData.
    EXPECT_EQ(data, c.text);
  }
}

TEST_F(EnvUpdate, StartTextTakesBackTheAnswerEvenWithoutTerminatingZero) {
  // The second answer fills every byte of the buffer with no terminating zero, and the start text
  // must still come back as exactly kBufferSize characters.
  for (const std::string& answer : {std::string("ok"), std::string(TZephEnvUpdate::kBufferSize, 'a')}) {
    setenv("VELMORA_ZEPHENVUPDATE_ANSWER", answer.c_str(), 1);
    TZephEnvUpdate envUpdate(EnvUpdateStandIn());
    std::string start = "AreaCode=4401";
    ASSERT_EQ(envUpdate.InitEnvUpdate(start), 0);
    EXPECT_EQ(start, answer);
  }
}

TEST_F(EnvUpdate, ReportCarriesTheEventWithItsMembersInOrder) {
  TZephEnvUpdate envUpdate(EnvUpdateStandIn());
  THotGather report(envUpdate);
  report.SetAreaCode("440100");
  report.SetKey("安装统计");
  report.SetAppId("07380100010000");
  report.SetInstallStatus(-1);
  report.SetLastError("a=b;c");
  // The report's time must fall between these two stamps, taken in the same yyyymmddhhnnss format.
  const std::string before = FormatDateTime("yyyymmddhhnnss", Now());
  report.SendReport();
  const std::string after = FormatDateTime("yyyymmddhhnnss", Now());

  auto calls = EnvUpdateCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "TrackCustomData");
  EXPECT_EQ(calls[0]["firstText"], "");
  EXPECT_EQ(calls[0]["appId"], "07380100010000");
  EXPECT_EQ(calls[0]["theme"], "安装统计");
  const std::string data = calls[0]["dataText"];
  // The event follows two fixed items in the list, and SetKvValue escapes the JSON inside
  // gatherData.
  EXPECT_EQ(data.rfind("AppVer=1.0.000;content=;gatherData={", 0), 0u) << data;
  EXPECT_NE(data.find("\"lastError\":\"a&eq%b&lim%c\""), std::string::npos) << data;
  // After the opening brace no raw "=" or ";" may remain, or the list would split inside the JSON.
  EXPECT_EQ(data.find_first_of("=;", data.find('{')), std::string::npos) << "unescaped in " << data;

  // GatheredEvent undoes the two escapes, so lastError reads "a=b;c" again below.
  nlohmann::ordered_json document = GatheredEvent(data);
  std::vector<std::string> members;
  for (const auto& [name, value] : document["body"].items()) members.push_back(name);
  // ordered_json keeps the members in their sent order, which is what these comparisons check.
  EXPECT_EQ(members, (std::vector<std::string>{"params", "files"}));
  EXPECT_EQ(document["body"]["files"], nlohmann::ordered_json::parse(R"({"customField":[]})"));
  const auto& params = document["body"]["params"]["param"];
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0]["key"], "安装统计");
  nlohmann::ordered_json event = params[0]["value"];
  members.clear();
  for (const auto& [name, value] : event.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"act_point", "mac", "act", "account", "status", "time", "area",
                                               "appid", "data"}));
  EXPECT_EQ(event["act_point"], "");
  EXPECT_EQ(event["mac"], GetMacList());
  EXPECT_EQ(event["act"], "install");
  EXPECT_EQ(event["account"], "");
  EXPECT_EQ(event["status"], "");
  const std::string time = event["time"];
  EXPECT_TRUE(std::regex_match(time, std::regex("\\d{14}"))) << time;
  // The stamps are fixed-width digit strings, so comparing them as strings compares the times.
  EXPECT_TRUE(before <= time && time <= after) << time;
  EXPECT_EQ(event["area"], "440100");
  EXPECT_EQ(event["appid"], "07380100010000");
  EXPECT_EQ(event["data"].dump(), R"({"installStatus":-1,"lastError":"a=b;c"})");

  // The same report is sent again with only the uninstall flag changed, and the last journal entry
  // is read.
  report.SetUninstall(true);
  report.SendReport();
  EXPECT_EQ(GatheredEvent(EnvUpdateCalls().back()["dataText"])["body"]["params"]["param"][0]["value"]["act"],
            "uninstall");
}

TEST_F(EnvUpdate, EmptyThemeSendsNothingAndLoadsNothing) {
  Place(EnvUpdateFolder());
  // No SetKey leaves the theme empty. The library on the system drive stays unloaded, which shows
  // SendReport stops before any load is tried.
  TZephEnvUpdate envUpdate(dir_ + "missing.so");
  THotGather report(envUpdate);
  report.SetAppId("07380100010000");
  report.SendReport();
  EXPECT_FALSE(envUpdate.Loaded());
  EXPECT_TRUE(EnvUpdateCalls().empty());
}

}  // namespace
}  // namespace velmora
