// velmsg run as a program against a probe process serving a window.
#include <gtest/gtest.h>

#include "MessageProbe.h"
#include "Paths.h"
#include "Sandbox.h"

using namespace velmora;
using velmora::testing::MessageProbe;

namespace {

using Result = velmora::testing::ToolResult;

// The fixture runs velmsg in the sandbox folder, optionally feeding it standard input.
class Velmsg : public velmora::testing::SandboxTest {
protected:
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    return velmora::testing::RunTool("velmsg", args, dir_, input);
  }
  // This matches the "0x%llx" form that velmsg list prints, so a window can be named in that hex
  // form.
  static std::string Hex(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(window));
    return text;
  }
};

TEST_F(Velmsg, ListsSendsPostsAndHearsAnswers) {
  // The probe owns a window with the given class and a non-ASCII title, and answers the test
  // messages.
  MessageProbe probe(dir_, "VelmsgTarget", "目标窗口");
  ASSERT_NE(probe.Window(), 0u);

  const Result list = Run({"list"});
  EXPECT_EQ(list.code, 0);
  // Each list row is process id, hex handle, class and title, separated by tabs.
  EXPECT_NE(list.out.find(std::to_string(probe.Pid()) + "\t" + Hex(probe.Window()) + "\tVelmsgTarget\t目标窗口\n"),
            std::string::npos)
      << list.out;

  EXPECT_EQ(Run({"send", std::to_string(probe.Window()), "0x401", "20", "2"}).out, "42\n");
  // 1025 is 0x401 in decimal. The lower-case class name shows that the class lookup ignores letter
  // case.
  EXPECT_EQ(Run({"send", "--class", "velmsgtarget", "1025", "1", "-1"}).out, "1\n");
  // The probe posts its answer back to the window named by lParam: velmsg's own.
  const Result heard = Run({"send", Hex(probe.Window()), "0x403", "0", "self", "--listen", "0x404"});
  EXPECT_EQ(heard.code, 0) << heard.err;
  // The first line is the send's answer (0). The second is the heard 0x404 message (1028), with
  // the probe's wParam 5 and its window as lParam.
  EXPECT_EQ(heard.out, "0\n1028 5 " + std::to_string(probe.Window()) + "\n");

  // A window is named by title alone here, and the probe ends on 0x402 with exit code 0.
  EXPECT_EQ(Run({"post", "--title", "目标窗口", "0x402"}).code, 0);  // stops the probe
  EXPECT_EQ(velmora::testing::WaitExitCode(probe.Pid()), 0);
}

TEST_F(Velmsg, BroadcastsARegisteredMessageByName) {
  MessageProbe probe(dir_, "VelmsgBroadcast", "");
  ASSERT_NE(probe.Window(), 0u);
  const Result r = Run({"broadcast", "SH_TKVQ_BWPR", "2", "77"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The count printed is the number of windows reached.
  EXPECT_EQ(r.out, "2\n");  // the probe's application window and its own
  // The name is registered in lower case, yet it gives the same number as the upper-case name
  // velmsg sent.
  EXPECT_EQ(probe.WaitForLine("app "), "app " + std::to_string(RegisterWindowMessage("sh_tkvq_bwpr")) + " 2 77");
}

TEST_F(Velmsg, CopyDataFromAnArgumentOrStandardInput) {
  MessageProbe probe(dir_, "VelmsgCopy", "");
  ASSERT_NE(probe.Window(), 0u);
  const std::string json = R"({"token":"t","loginInfo":{"accountId":"甲"}})";
  EXPECT_EQ(Run({"copydata", "--class", "VelmsgCopy", json}).out,
            std::to_string(velmora::testing::ProbeHash(json)) + "\n");
  // 300000 bytes cannot go on a command line, so they come through standard input when TEXT is
  // omitted.
  const std::string big(300000, 'z');
  EXPECT_EQ(Run({"copydata", Hex(probe.Window())}, big).out,
            std::to_string(velmora::testing::ProbeHash(big)) + "\n");
}

TEST_F(Velmsg, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  // An empty expected text matches any error output; only the exit code is checked there.
  const Case cases[] = {
      {{}, 2, ""},
      {{"jump"}, 2, "unknown command"},
      {{"send", "0x1"}, 2, "needs a message"},
      {{"send", "notanumber", "1"}, 2, "not a window number"},
      {{"send", "0x1", "1", "x"}, 2, "not a number"},
      {{"send", "0x1", "1", "2", "3", "4"}, 2, "too many"},
      {{"send", "--timeout"}, 2, "needs a value"},
      {{"send", "--class", "NoSuchClass", "1"}, 1, "no window of class"},
      {{"send", "0x7fffff0000000001", "1"}, 1, "no windows"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(Run({"--help"}).code, 0);
}

}  // namespace
