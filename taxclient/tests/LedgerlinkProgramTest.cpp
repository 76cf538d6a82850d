/*
 * Runs the built Ledgerlink program as a child process in each test's folder, against a
 * FakeTaxService on loopback whose address SetUp writes into SysConfig.ini. The program takes a
 * ";"-separated parameter list in which "&eq%" and "&lim%" stand for "=" and ";". It records its
 * outcome in ledgerresult.ini, section sys, and writes the business answer to outParam.txt.
 * Besides the outcome, the tests check what the fake service received. They also use the
 * file-system hook's log to check each state the result file passes through. Some cases call
 * RunFromParams in-process instead of the copied program.
 */
#include "DesCipher.h"
#include "FakeTaxService.h"
#include "FsHookLog.h"
#include "LedgerSettings.h"
#include "LedgerlinkRun.h"
#include "Paths.h"
#include "ProfileFile.h"
#include "Sandbox.h"
#include "Text.h"
#include "XmlDoc.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::taxclient {
namespace {

using testing::FakeTaxService;
using testing::LoginAnswer;
using testing::TReceived;
using testing::TReply;

class LedgerlinkProgramTest : public velmora::testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The program reads its endpoint from SysConfig.ini in its own folder, so this points every
    // run at this fixture's fake service.
    testing::WriteSysConfig(dir_, service_.Url());
  }

  // The program works in its own folder, so each test runs a copy of it in the test's folder.
  int Run(const std::string& params, const std::vector<std::string>& env = {}) {
    // overwrite_existing matters because one test may call Run twice in the same folder.
    std::filesystem::copy_file(velmora::testing::BinDir() + "Ledgerlink", dir_ + "Ledgerlink",
                               std::filesystem::copy_options::overwrite_existing);
    // A run killed by the hook comes back as -1, as the killed-run test expects.
    return velmora::testing::RunProgram(dir_ + "Ledgerlink", {params}, nullptr, env);
  }

  // Opens the file anew on each call, so every check sees the file as it is at that moment.
  ProfileFile Result() const { return ProfileFile(dir_ + "ledgerresult.ini"); }

  FakeTaxService service_;
};

TEST_F(LedgerlinkProgramTest, RelaysARequestGivenAsAParameterList) {
  WriteFileBytes(dir_ + "inParam.txt", "<query/>");
  // Unescaping worked through: "SB.ZS&eq%query" becomes the service id "SB.ZS=query", and
  // "pa&eq%ss&lim%1" becomes the password "pa=ss;1", as the checks below confirm.
  ASSERT_EQ(Run("runmode=1;serviceid=SB.ZS&eq%query;nsrsbh=9144;password=pa&eq%ss&lim%1;djxh=D1"),
            0);

  EXPECT_EQ(Result().ReadString("sys", "result", "<none>"), "0");
  EXPECT_TRUE(Result().ValueExists("sys", "resultmessage"));
  EXPECT_EQ(Result().ReadString("sys", "resultmessage", "<none>"), "");
  EXPECT_EQ(ReadFileBytes(dir_ + "outParam.txt"), Utf8ToAnsi(FakeTaxService::BusinessAnswer));

  std::vector<TReceived> got = service_.Received();
  // A login package first, then the business package.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].ServiceId, "SB.ZS=query");
  TXmlDoc login(got[0].Package);
  // The login package's subPackage content is the Base64 of the login request; its yhmm element
  // holds the password under DES-ECB with the settings' LoginKey.
  TXmlDoc request(Base64Decode(NodeText(ChildElement(
      ChildElement(ChildElement(login.Root(), "businessContent"), "subPackage"), "content"))));
  EXPECT_EQ(DesDecryptEcb(Base64Decode(NodeText(ChildElement(request.Root(), "yhmm"))),
                          LoadLedgerSettings(dir_).LoginKey),
            "pa=ss;1");

  // Every regular file the run left in the folder, except the copied program, must be free of the
  // clear password.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (!entry.is_regular_file() || entry.path().filename() == "Ledgerlink") continue;
    EXPECT_EQ(ReadFileBytes(entry.path()).find("pa=ss;1"), std::string::npos) << entry.path();
  }
}

TEST_F(LedgerlinkProgramTest, KilledRunLeavesAFailureAndNoEarlierAnswerOrResult) {
  const std::string older(100000, 'o');
  WriteFileBytes(dir_ + "outParam.txt", older);
  // A success record from an earlier run that must not survive a run that dies.
  WriteFileBytes(dir_ + "ledgerresult.ini", "[sys]\r\nresult=0\r\nresultmessage=\r\n");
  const std::string params = "runmode=1;serviceid=SB.ZS.query;nsrsbh=9144;password=p;djxh=D1";
  // The hook environment names "/outParam.txt"; the killed run must leave a failure record, and no
  // answer file at all.
  EXPECT_EQ(Run(params, velmora::testing::FsHookEnvironment(dir_ + "fs.log", "/outParam.txt")), -1);
  EXPECT_EQ(Result().ReadString("sys", "result"), "-1");
  EXPECT_EQ(Result().ReadString("sys", "resultmessage"), kUnfinishedRun);
  EXPECT_FALSE(FileExists(dir_ + "outParam.txt"));  // neither the older answer nor a part of the new

  // Every state the result file passes through holds a code and its own message.
  ASSERT_EQ(Run(params, velmora::testing::FsHookEnvironment(dir_ + "fs2.log")), 0);
  EXPECT_EQ(ReadFileBytes(dir_ + "outParam.txt"), Utf8ToAnsi(FakeTaxService::BusinessAnswer));
  std::vector<std::string> states;
  for (const auto& event : velmora::testing::ReadFsHookLog(dir_ + "fs2.log"))
    if (event.Kind == velmora::testing::TFsEvent::Rename && event.Path.ends_with("/ledgerresult.ini"))
      states.push_back(ReadFileBytes(event.Copy));
  // Exactly two states: the unfinished-run failure written before any work, then the success that
  // replaces it.
  EXPECT_EQ(states, (std::vector<std::string>{
                        Utf8ToAnsi("[sys]\r\nresult=-1\r\nresultmessage=" + std::string(kUnfinishedRun) + "\r\n"),
                        "[sys]\r\nresult=0\r\nresultmessage=\r\n"}));
}

TEST_F(LedgerlinkProgramTest, ResultThatCannotBeWrittenEndsWithAFailureCode) {
  // A folder at the result file's path makes the record impossible to write.
  std::filesystem::create_directory(dir_ + "ledgerresult.ini");
  EXPECT_EQ(Run("runmode=1;serviceid=SB.ZS.query;nsrsbh=9144;password=p;djxh=D1"), 1);
  EXPECT_TRUE(service_.Received().empty());  // nothing is asked of the service without a record
}

// A refused login is still exit code 0: the refusal is a recorded result (result=1), not a failure
// of the program.
TEST_F(LedgerlinkProgramTest, RefusedLoginIsRecordedOnOneLineInTheCodePage) {
  service_.SetAnswer([](const TReceived&) {
    return TReply{TReply::Result, LoginAnswer("001", "密码错误\n请重试 \xF0\x9F\x98\x80", "")};
  });
  ASSERT_EQ(Run("runmode=1;serviceid=SB.ZS.query;nsrsbh=9144;password=p;djxh=D1"), 0);
  std::string ini = ReadFileBytes(dir_ + "ledgerresult.ini");
  EXPECT_NE(ini.find("result=1"), std::string::npos) << ini;
  // The newline becomes a space and the emoji, which has no code-page form, becomes "?", keeping
  // the message on one line.
  EXPECT_NE(ini.find(Utf8ToAnsi("resultmessage=密码错误 请重试 ?\r\n")), std::string::npos);
  EXPECT_FALSE(FileExists(dir_ + "outParam.txt"));
}

TEST_F(LedgerlinkProgramTest, LoginOnlyRecordsSuccessAndNoAnswer) {
  // Runs in-process; a login alone sends one package and writes no answer file.
  RunFromParams("runmode=1;serviceid=login;nsrsbh=9144;password=p", dir_);
  EXPECT_EQ(Result().ReadString("sys", "result"), "0");
  EXPECT_EQ(Result().ReadString("sys", "resultmessage", "<none>"), "");
  EXPECT_FALSE(FileExists(dir_ + "outParam.txt"));
  EXPECT_EQ(service_.Received().size(), 1u);
}

TEST_F(LedgerlinkProgramTest, OnlyRunmodeOneDoesAnything) {
  // "runmode=11" shows the value must equal "1" exactly rather than begin with it; a missing
  // runmode or an empty list also does nothing.
  for (const char* params : {"runmode=2;serviceid=login;nsrsbh=9144;password=p",
                             "serviceid=login;nsrsbh=9144;password=p",
                             "runmode=11;serviceid=login;nsrsbh=9144;password=p", ""}) {
    RunFromParams(params, dir_);
    EXPECT_FALSE(FileExists(dir_ + "ledgerresult.ini")) << params;
  }
  // The copied program ends with 0 for another run mode, writes no record and sends nothing.
  ASSERT_EQ(Run("runmode=2;serviceid=login;nsrsbh=9144;password=p"), 0);
  EXPECT_FALSE(FileExists(dir_ + "ledgerresult.ini"));
  EXPECT_TRUE(service_.Received().empty());
}

}  // namespace
}  // namespace velmora::taxclient
