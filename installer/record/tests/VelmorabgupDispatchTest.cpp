/*
 * Tests TVelmorabgupDispatch, which keeps a list of programs, each with a product ID, a last
 * update time and start counts per month, as JSON in a file written in the ANSI code page. A
 * dispatcher loads and prunes the file when constructed; registering, counting and unregistering
 * change its list and save it. The class runs here in process, in separate processes through
 * velmorabgup_probe (for its log and for concurrent writers), and through the exports of the
 * VOvovaZivozi library.
 */
#include "f_VelmorabgupDispatch.h"

#include "DynamicLibrary.h"
#include "Paths.h"
#include "Sandbox.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;
using testing::BinDir;
using testing::RunProgram;

// Counts months from year zero so that subtracting wraps across years: in month 2, MonthsAgo(3)
// gives total = year*12 + 1 - 3, which is month 11 of the year before. Only year and month are
// set, formatted as yyyymm like the statInfos dates.
std::string MonthsAgo(int months) {
  LocalDateTime now = Now();
  int total = now.year * 12 + (now.month - 1) - months;
  LocalDateTime then;
  then.year = total / 12;
  then.month = total % 12 + 1;
  return FormatDateTime("yyyymm", then);
}

class VelmorabgupDispatchTest : public testing::SandboxTest {
protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // file_ is the list under its usual name directly in the sandbox folder, where every
    // dispatcher and probe run of a test opens it.
    file_ = dir_ + VelmorabgupFileName;
    ForceDirectories(dir_ + "app");
    std::filesystem::copy_file(BinDir() + "velmorabgup_probe", dir_ + "app/velmorabgup_probe");
  }
  // A program file that exists, so that loading keeps its entry.
  std::string Program(const std::string& name) {
    std::string path = dir_ + "programs/" + name;
    ForceDirectories(ExtractFilePath(path));
    WriteFileBytes(path, "");
    return path;
  }
  // ordered_json keeps members in insertion order, the order the dispatcher writes, so an entry
  // read back can be compared whole with the one written. times is a Json so that cases can store
  // strings, decimals, null or booleans.
  static Json Entry(const std::string& exe, const std::string& month, Json times = 1,
                    const std::string& time = "2025-03-04 05:06:07") {
    return {{"exe", exe},
            {"productID", "03350100030000"},
            {"lastUpdateTime", time},
            {"statInfos", Json::array({{{"date", month}, {"times", times}}})}};
  }
  // Stored as the dispatcher stores it: compact JSON converted to ANSI, with no byte-order mark;
  // ReadList undoes the conversion.
  void WriteList(const Json& list) { WriteFileBytes(file_, Utf8ToAnsi(list.dump())); }
  Json ReadList() const { return Json::parse(AnsiToUtf8(ReadFileBytes(file_))); }

  // Runs the probe from a copy inside this test's folder, so that its log lands there.
  int Probe(std::vector<std::string> args) {
    args.insert(args.begin(), file_);
    return RunProgram(dir_ + "app/velmorabgup_probe", args);
  }
  std::string LogText() const { return AnsiToUtf8(ReadFileBytes(dir_ + "app/velmorabgup_probe.log")); }

  std::string file_;
};

TEST_F(VelmorabgupDispatchTest, RegisteringTwiceKeepsOneEntryWrittenAsAnsiJson) {
  std::string exe = Program("维墨/Hostela");
  {
    TVelmorabgupDispatch dispatch(file_);
    ASSERT_TRUE(dispatch.RegisterVelmorabgup(exe, "07380100010000"));
    dispatch.EncreaseTimes(exe);
    // The second registration of the same path replaces the product ID and keeps the count, so the
    // two EncreaseTimes calls add up to 2 in one entry.
    ASSERT_TRUE(dispatch.RegisterVelmorabgup(exe, "03350100030000"));
    dispatch.EncreaseTimes(exe);
    ASSERT_EQ(dispatch.RunningInfos().Count(), 1);
    EXPECT_EQ(dispatch.RunningInfos()[0].FProductID, "03350100030000");
  }
  std::string bytes = ReadFileBytes(file_);
  // rfind at position 0 matches only at the start: no byte-order mark, and exe is the first
  // member.
  EXPECT_NE(bytes.rfind("[{\"exe\":\"", 0), std::string::npos) << "no byte-order mark, members in order";
  EXPECT_NE(bytes.find(Utf8ToAnsi("维墨")), std::string::npos);
  Json list = ReadList();
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> members;
  // items() on ordered_json walks the members in file order, so this records the order written.
  for (const auto& [name, value] : list[0].items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"exe", "productID", "lastUpdateTime", "statInfos"}));
  // Only the date part is compared; the time of day depends on when the test ran.
  EXPECT_EQ(list[0]["lastUpdateTime"].get<std::string>().substr(0, 10), FormatDateTime("yyyy-mm-dd", Now()));
  EXPECT_EQ(list[0]["statInfos"], Json::parse(R"([{"date":")" + MonthsAgo(0) + R"(","times":2}])"));
}

TEST_F(VelmorabgupDispatchTest, PathsDifferingInCaseAreOneEntry) {
  std::string exe = Program("App/Client");
  TVelmorabgupDispatch dispatch(file_);
  ASSERT_TRUE(dispatch.RegisterVelmorabgup(exe, "1"));
  // Matching ignores ASCII case: the upper-case path counts on the entry, the lower-case one
  // removes it, and the file is left holding an empty array.
  dispatch.EncreaseTimes(UpperAscii(exe));
  ASSERT_TRUE(dispatch.UnregisterVelmorabgup(LowerAscii(exe)));
  EXPECT_EQ(dispatch.RunningInfos().Count(), 0);
  EXPECT_EQ(ReadList(), Json::array());
}

TEST_F(VelmorabgupDispatchTest, LoadingDropsGoneAndLongUnusedProgramsAndRewritesTheFile) {
  // Pruning cases: a start 14 months ago is kept while 15 months drops the entry, a program file
  // that does not exist drops it, an empty statInfos drops it, and an entry with one old and one
  // recent month is kept.
  Json list = Json::array({
      Entry(Program("kept14"), MonthsAgo(14)),
      Entry(dir_ + "programs/removed", MonthsAgo(0)),
      Entry(Program("old15"), MonthsAgo(15)),
      Entry(Program("noMonths"), MonthsAgo(0)),
      Entry(Program("mixed"), MonthsAgo(20)),
  });
  list[3]["statInfos"] = Json::array();
  list[4]["statInfos"].push_back({{"date", MonthsAgo(1)}, {"times", 3}});
  WriteList(list);

  TVelmorabgupDispatch dispatch(file_);
  ASSERT_EQ(dispatch.RunningInfos().Count(), 2);
  EXPECT_EQ(ExtractFileName(dispatch.RunningInfos()[0].FExePath), "kept14");
  EXPECT_EQ(ExtractFileName(dispatch.RunningInfos()[1].FExePath), "mixed");
  Json written = ReadList();
  ASSERT_EQ(written.size(), 2u);
  // The rewrite leaves kept entries exactly as read, stored lastUpdateTime and old months
  // included.
  EXPECT_EQ(written[0], list[0]);
  EXPECT_EQ(written[1], list[4]);
}

TEST_F(VelmorabgupDispatchTest, AByteTheCodePageLacksCostsOnlyItsOwnEntry) {
  const std::string kept = Program("kept");
  // "\xFF" starts no GBK character.
  WriteFileBytes(file_, "[" + Json(Entry(dir_ + "programs/bad", MonthsAgo(0))).dump().insert(9, "\xFF") + "," +
                            Utf8ToAnsi(Json(Entry(kept, MonthsAgo(0))).dump()) + "]");
  {
    TVelmorabgupDispatch dispatch(file_);
    ASSERT_EQ(dispatch.RunningInfos().Count(), 1);
    EXPECT_EQ(dispatch.RunningInfos()[0].FExePath, kept);
    // A registration saves the list; the rewritten file holds the kept entry, then the new one,
    // and nothing of the damaged entry.
    ASSERT_TRUE(dispatch.RegisterVelmorabgup(Program("new"), "1"));
  }
  Json written = ReadList();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0]["exe"], kept);
}

TEST_F(VelmorabgupDispatchTest, FieldsAreReadLeniently) {
  struct Case {
    Json times;
    int32_t expected;
  };
  // How times is read: an integer, or a string of decimal digits, gives its value; any other
  // string, a decimal, null or a boolean gives 0. No case drops its entry, as the count check
  // shows.
  const Case cases[] = {{7, 7}, {"12", 12}, {"x1", 0}, {2.5, 0}, {Json(), 0}, {true, 0}};
  Json list = Json::array();
  for (const Case& c : cases) list.push_back(Entry(Program("p" + std::to_string(list.size())), MonthsAgo(0), c.times));
  // A slash-separated date and a day that does not exist are both rejected, and those entries take
  // a time in the current year; entry 2 keeps its stored time.
  list[0]["lastUpdateTime"] = "2025/03/04 05:06:07";
  list[1]["lastUpdateTime"] = "2025-02-30 05:06:07";
  WriteList(list);

  TVelmorabgupDispatch dispatch(file_);
  ASSERT_EQ(dispatch.RunningInfos().Count(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(dispatch.RunningInfos()[static_cast<int>(i)].FStatInfos[0].FTimes, cases[i].expected) << i;
  for (int i : {0, 1}) EXPECT_EQ(dispatch.RunningInfos()[i].FLastUpdateTime.year, Now().year);
  const LocalDateTime& kept = dispatch.RunningInfos()[2].FLastUpdateTime;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", kept), "2025-03-04 05:06:07");
}

TEST_F(VelmorabgupDispatchTest, ACountNestedDeeperThanTheStackCountsZero) {
  const std::string exe = Program("deep");
  // 100000 nested brackets as the times value; the entry, which also lacks productID and
  // lastUpdateTime, still loads, with a count of 0.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  WriteFileBytes(file_, R"([{"exe":)" + Json(exe).dump() + R"(,"statInfos":[{"date":")" + MonthsAgo(0) +
                            R"(","times":)" + deep + "}]}]");
  TVelmorabgupDispatch dispatch(file_);
  ASSERT_EQ(dispatch.RunningInfos().Count(), 1);
  EXPECT_EQ(dispatch.RunningInfos()[0].FStatInfos[0].FTimes, 0);
}

TEST_F(VelmorabgupDispatchTest, ByteOrderMarksAreHonoured) {
  std::string exe = Program("维墨客户端");
  std::string text = Json::array({Entry(exe, MonthsAgo(0))}).dump();
  std::u16string wide = Utf8ToUtf16(text);
  // A UTF-16 little-endian file: the FF FE mark, then each code unit low byte first.
  std::string utf16le("\xFF\xFE");
  for (char16_t c : wide) {
    utf16le.push_back(static_cast<char>(c & 0xFF));
    utf16le.push_back(static_cast<char>(c >> 8));
  }
  // With either mark the text is read as that Unicode form rather than as ANSI, and the path with
  // Chinese characters comes back unchanged.
  for (const std::string& bytes : {"\xEF\xBB\xBF" + text, utf16le}) {
    WriteFileBytes(file_, bytes);
    TVelmorabgupDispatch dispatch(file_);
    ASSERT_EQ(dispatch.RunningInfos().Count(), 1);
    EXPECT_EQ(dispatch.RunningInfos()[0].FExePath, exe);
  }
}

TEST_F(VelmorabgupDispatchTest, APathTheCodePageCannotSpellSurvivesTheFile) {
  std::string exe = Program("Ünïcode\u0E01");  // Thai: not in GBK
  {
    TVelmorabgupDispatch dispatch(file_);
    ASSERT_TRUE(dispatch.RegisterVelmorabgup(exe, "1"));
    dispatch.EncreaseTimes(exe);
  }
  // A fresh dispatcher reads back the exact UTF-8 path, so this character does not turn into '?'
  // as names do in the uninstall record.
  TVelmorabgupDispatch again(file_);
  ASSERT_EQ(again.RunningInfos().Count(), 1);
  EXPECT_EQ(again.RunningInfos()[0].FExePath, exe);
}

TEST_F(VelmorabgupDispatchTest, ABrokenFileIsReplacedByTheNextChange) {
  // Cut off inside the first entry: loading finds no entries, and the first change writes a whole
  // valid list over it.
  WriteFileBytes(file_, "[{\"exe\": ");
  std::string exe = Program("client");
  TVelmorabgupDispatch dispatch(file_);
  EXPECT_EQ(dispatch.RunningInfos().Count(), 0);
  ASSERT_TRUE(dispatch.RegisterVelmorabgup(exe, "1"));
  EXPECT_EQ(ReadList()[0]["exe"], exe);
}

TEST_F(VelmorabgupDispatchTest, LogTextsOfLoadingCountingAndUnregistering) {
  // Each probe run is a separate process with the log on; the log of the whole sequence is
  // compared at the end.
  ASSERT_EQ(Probe({"load", "-debug"}), 0);
  std::string exe = Program("client");
  ASSERT_EQ(Probe({"count", exe, "-debug"}), 0);
  ASSERT_EQ(Probe({"unregister", exe, "-debug"}), 0);
  WriteList(Json::array({Entry(Program("bad"), MonthsAgo(0), 1, "2025/01/02 03:04:05")}));
  ASSERT_EQ(Probe({"load", "-debug"}), 0);
  WriteFileBytes(file_, "  ");
  ASSERT_EQ(Probe({"load", "-debug"}), 0);

  std::istringstream lines(LogText());
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps only the text after the first colon followed by two spaces, dropping the line's
    // prefix.
    messages.push_back(line.substr(line.find(":  ") + 3));
  }
  // Every probe run ends in a save, even for load and count; unregistering a program with no entry
  // still returns true, saving inside UnregisterVelmorabgup and again when the run ends. A slash
  // date is logged yet its entry still counts.
  const std::vector<std::string> expected = {
      // No file yet: the load fails; the save at the end creates the file.
      "进入TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "[TVelmorabgupDispatch.LoadRegisterInfoFromFile] 异常. Cannot open file \"" + file_ + "\". No such file",
      "退出TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "进入TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      // Counting an unregistered program.
      "进入TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "当前注册环境数：0",
      "退出TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "进入TVelmorabgupDispatch.EncreaseTimes.",
      "未找到[" + exe + "]的注册环境,不能计数.",
      "退出TVelmorabgupDispatch.EncreaseTimes.",
      "进入TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      // Unregistering.
      "进入TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "当前注册环境数：0",
      "退出TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "进入TVelmorabgupDispatch.UnregisterVelmorabgup.",
      "进入TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.UnregisterVelmorabgup",
      "进入TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      // A date with slashes.
      "进入TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "非法的日期: 2025/01/02 03:04:05",
      "当前注册环境数：1",
      "退出TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "进入TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      // An empty file.
      "进入TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "配置文件内容为空.",
      "当前注册环境数：0",
      "退出TVelmorabgupDispatch.LoadRegisterInfoFromFile.",
      "进入TVelmorabgupDispatch.SaveRegisterInfoToFile.",
      "退出TVelmorabgupDispatch.SaveRegisterInfoToFile.",
  };
  EXPECT_EQ(messages, expected);
}

TEST_F(VelmorabgupDispatchTest, ProcessesChangingTheListAtOnceKeepEachOthersChanges) {
  constexpr int kEach = 25;
  // Fifty programs are seeded with the product ID Entry uses; the probes then re-register a0..a24
  // with product "a" and b0..b24 with "b".
  Json seeded = Json::array();
  for (const char* group : {"a", "b"})
    for (int i = 0; i < kEach; ++i) seeded.push_back(Entry(Program(group + std::to_string(i)), MonthsAgo(0)));
  WriteList(seeded);
  // This process loads the list before the others change it and registers after them.
  TVelmorabgupDispatch early(file_);

  std::vector<std::thread> runs;
  for (const char* group : {"a", "b"})
    runs.emplace_back([&, group] {
      EXPECT_EQ(Probe({"register-many", dir_ + "programs/" + group, std::to_string(kEach), group}), 0);
    });
  for (auto& t : runs) t.join();
  std::string mine = Program("mine");
  // early still holds the seeded list; had its save written that list back, the probes' product
  // IDs would be lost, so the final file shows that a save takes in changes made by others since
  // the load.
  ASSERT_TRUE(early.RegisterVelmorabgup(mine, "mine"));

  std::map<std::string, std::string> products;
  for (const Json& entry : ReadList()) products[entry["exe"]] = entry["productID"];
  // 51 entries: 25 for each probe group plus mine.
  ASSERT_EQ(products.size(), 2u * kEach + 1);
  for (const auto& [exe, product] : products)
    EXPECT_EQ(product, ExtractFileName(exe).substr(0, product.size())) << exe;
}

TEST_F(VelmorabgupDispatchTest, LibraryExportsWorkOnTheListInTheUpdateServiceFolder) {
  // The exports work on the list in this folder on the sandbox drive, not on file_.
  std::string serviceDir = drive_ + "/Velmora/ZephpEnvUpdate/";
  ForceDirectories(serviceDir);
  std::string exe = Program("维墨/Hostela"), other = Program("other");
  {
    DynamicLibrary library = DynamicLibrary::Load(BinDir() + "VOvovaZivozi.so");
    auto* registerIntf = library.Bind<bool(const char*, const char*)>("RegisterVelmorabgupIntf");
    auto* unregisterIntf = library.Bind<bool(const char*)>("UnregisterVelmorabgupIntf");
    ASSERT_TRUE(registerIntf && unregisterIntf);
    // The exports take ANSI strings; the file still holds one entry with the UTF-8 path after two
    // registrations.
    EXPECT_TRUE(registerIntf(Utf8ToAnsi(exe).c_str(), "03350100030000"));
    EXPECT_TRUE(registerIntf(Utf8ToAnsi(exe).c_str(), "03350100030000"));
    EXPECT_TRUE(registerIntf(other.c_str(), "1"));
    EXPECT_TRUE(unregisterIntf(other.c_str()));
  }
  Json list = Json::parse(AnsiToUtf8(ReadFileBytes(serviceDir + VelmorabgupFileName)));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["exe"], exe);
  EXPECT_EQ(list[0]["statInfos"][0]["times"], 2) << "each registration through the export counts a start";

  // A host calling the exports from several threads at once: every change is kept. (The library
  // keeps its list, bound to this test's folder, for the rest of the process: hence one test.)
  constexpr int kThreads = 4, kEach = 10;
  {
    DynamicLibrary library = DynamicLibrary::Load(BinDir() + "VOvovaZivozi.so");
    auto* registerIntf = library.Bind<bool(const char*, const char*)>("RegisterVelmorabgupIntf");
    auto* unregisterIntf = library.Bind<bool(const char*)>("UnregisterVelmorabgupIntf");
    std::vector<std::thread> hosts;
    // Each thread registers ten programs and unregisters every odd-numbered one right after,
    // leaving five per thread.
    for (int t = 0; t < kThreads; ++t)
      hosts.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          const std::string program = Program("t" + std::to_string(t) + "-" + std::to_string(i));
          EXPECT_TRUE(registerIntf(program.c_str(), "p"));
          if (i % 2) {
            EXPECT_TRUE(unregisterIntf(program.c_str()));
          }
        }
      });
    for (auto& t : hosts) t.join();
  }
  list = Json::parse(AnsiToUtf8(ReadFileBytes(serviceDir + VelmorabgupFileName)));
  // 1 + 4 * 10 / 2 = 21: the Hostela entry from the first part plus five even-numbered programs
  // from each of four threads.
  EXPECT_EQ(list.size(), 1u + kThreads * kEach / 2);
  for (const Json& entry : list) EXPECT_GE(entry["statInfos"][0]["times"], 1) << entry.dump();
}

}  // namespace
}  // namespace velmora
