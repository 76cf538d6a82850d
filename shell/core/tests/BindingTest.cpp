// The binding step and the bridge's messages to the web core's windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "Loomhost.h"
#include "Paths.h"
#include "Sandbox.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace velmora::shell;
using namespace loomhost;

namespace {

// Each test works under the sandbox's dir_, so the folders it makes and the libraries it copies
// there are its own.
class Binding : public velmora::testing::SandboxTest {
protected:
  // Export throws EShellError when the library or the named export cannot be found, and this
  // returns that message. An empty string means the export was found.
  std::string ErrorOf(TLoomhost& bridge, const char* name) {
    try {
      bridge.Export(name);
    } catch (const EShellError& e) {
      return e.what();
    }
    return "";
  }
};

// The same fake library, whose GetMainHandle answers 42, is placed only under CefLib and then
// directly in the folder. A folder with neither makes every export fail.
TEST_F(Binding, LibraryIsFoundBesideTheProgramOrInCefLib) {
  const std::string fake = velmora::testing::BinDir() + "fake_loomhost.so";
  std::filesystem::create_directories(dir_ + "cef/CefLib");
  std::filesystem::copy_file(fake, dir_ + "cef/CefLib/Loomhost.so");
  TLoomhost fromCefLib(dir_ + "cef/");
  EXPECT_EQ(fromCefLib.GetMainHandle(), 42u);
  EXPECT_EQ(fromCefLib.LibraryPath(), "");  // only a file beside the program is remembered
  // Even when the library came from CefLib, a missing export is reported against the path beside
  // the program, not against the CefLib file.
  EXPECT_EQ(ErrorOf(fromCefLib, "InitMainForm"), dir_ + "cef/Loomhost.so的函数InitMainForm未找到！");

  std::filesystem::create_directories(dir_ + "beside");
  std::filesystem::copy_file(fake, dir_ + "beside/Loomhost.so");
  TLoomhost beside(dir_ + "beside/");
  EXPECT_EQ(beside.GetMainHandle(), 42u);
  EXPECT_EQ(beside.LibraryPath(), dir_ + "beside/Loomhost.so");

  // With no library in either place, the error names only the file beside the program.
  TLoomhost nowhere(dir_ + "nowhere/");
  EXPECT_EQ(ErrorOf(nowhere, "GetMainHandle"), dir_ + "nowhere/Loomhost.so未找到！");
}

// A web core that is there but cannot be loaded says why, whichever of the two places holds it.
TEST_F(Binding, LibraryThatDoesNotLoadGivesTheLoadersReason) {
  // An empty place stands for the file beside the program, and CefLib/ for the other place. The
  // folder name carries the place's length (0 or 7), so the two rounds never share a folder.
  for (const std::string place : {"", "CefLib/"}) {
    const std::string folder = dir_ + "broken" + std::to_string(place.size()) + "/";
    std::filesystem::create_directories(folder + place);
    velmora::WriteFileBytes(folder + place + "Loomhost.so", "not a library");
    TLoomhost broken(folder);
    const std::string error = ErrorOf(broken, "GetMainHandle");
    // The loader's own reason is searched for inside the message rather than compared whole, so
    // any text around it does not fail the test.
    EXPECT_NE(error.find("加载失败: " + folder + place + "Loomhost.so: file too short"), std::string::npos) << error;
  }
}

// A web view that records the scripts and answers it is given.
struct FakeView {
  // Each LM_RUNSCRIPT message adds the text its WPARAM points at. Each LM_ANSWERCALL message adds
  // its WPARAM id paired with the text its LPARAM points at.
  std::vector<std::string> scripts;
  std::vector<std::pair<WPARAM, std::string>> answers;
  // The handler copies the pointed-to strings at once and returns LM_DONE for every message it
  // gets, whatever its kind.
  HWND handle = CreateWindow("TLoomhostView", "", [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == LM_RUNSCRIPT) scripts.emplace_back(reinterpret_cast<const char*>(w));
    if (msg == LM_ANSWERCALL) answers.emplace_back(w, reinterpret_cast<const char*>(l));
    return LM_DONE;
  });
  ~FakeView() { DestroyWindow(handle); }
};

// A panel as the bridge sees one.
struct FakeControl : IWebCoreControlInf {
  HWND webId;
  explicit FakeControl(HWND id) : webId(id) {}
  // The COM-style members are stubs: no other interface, a constant reference count, and a script
  // runner that does nothing. Any script that reaches the view therefore came through the bridge.
  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  void* Instance() override { return this; }
  HWND GetWebID() override { return webId; }
  const char* GetsUrl() override { return ""; }
  TProcWebBrowserEventEx OnWebBrowserEvent() override { return nullptr; }
  void SetOnWebBrowserEvent(TProcWebBrowserEventEx) override {}
  void SetsUrl(const char*) override {}
  bool ExecuteJavaScript(HWND, const char*) override { return false; }
};

TEST_F(Binding, ScriptsAndAnswersReachTheirView) {
  FakeView view;
  TLoomhost& bridge = Loomhost();
  // A null handle and a handle that is no window both give false and leave the view without
  // scripts.
  EXPECT_FALSE(bridge.ExecuteJavaScript(HWND{0}, "a();"));
  EXPECT_FALSE(bridge.ExecuteJavaScript(static_cast<HWND>(-5), "a();"));
  EXPECT_TRUE(view.scripts.empty());
  EXPECT_TRUE(bridge.ExecuteJavaScript(view.handle, "b();"));

  FakeControl control(view.handle);
  int notAControl = 0;
  // Registering ties the instance pointer to its control. Call with an unregistered pointer such
  // as notAControl gives false and sends nothing.
  bridge.RegisterWebControl(&control, &control);
  TValueList values;
  // These values are rendered into call text as 1, true and a quoted string with its apostrophe
  // escaped, giving f(1,true,'it\'s');.
  values.Add(1).Add(true).Add("it's");
  EXPECT_TRUE(bridge.Call(&control, "f", values.Data(), values.Count()));
  EXPECT_FALSE(bridge.Call(&notAControl, "f", values.Data(), values.Count()));
  bridge.UnregisterWebControl(&control);
  EXPECT_EQ(view.scripts, (std::vector<std::string>{"b();", "f(1,true,'it\\'s');"}));

  // The id goes as WPARAM. A plain text is sent as it is, while a value list is sent as JSON of
  // type codes and values.
  EXPECT_TRUE(bridge.JsCaller().CallJsFunction(view.handle, 9, "答案"));
  EXPECT_TRUE(bridge.JsCaller().CallJsFunction(view.handle, 10, values.Data(), values.Count()));
  DestroyWindow(view.handle);
  // After the window is destroyed, the same handle gives false and adds no answer, which is why
  // exactly two answers are expected.
  EXPECT_FALSE(bridge.JsCaller().CallJsFunction(view.handle, 11, "gone"));
  ASSERT_EQ(view.answers.size(), 2u);
  EXPECT_EQ(view.answers[0], (std::pair<WPARAM, std::string>{9, "答案"}));
  EXPECT_EQ(view.answers[1].second, R"({"paramTypes":[0,1,4],"paramValues":[1,true,"it's"]})");
}

TEST_F(Binding, PageCallParametersTakeTheSystemsKinds) {
  IAppContext* context = Loomhost().GetAppContext();
  TValueList values;
  // Int and int64 map to kind 0, bool to 1, double and currency to 3, and the string and null
  // pointer to 4. The null pointer's value becomes the text null.
  values.Add(3).Add(false).Add(1.25).AddCurrency(12.5).Add(std::int64_t{9}).Add("t").AddPointer(nullptr);
  Loomhost().JsCaller().TranParamToJsCallerInf(values.Data(), values.Count(), context->JsCallerParams());
  EXPECT_STREQ(context->JsCallerParams()->ParamsText(),
               R"({"paramTypes":[0,1,3,3,0,4,4],"paramValues":[3,false,1.25,12.5,9,"t","null"]})");
  TValueList pointer;
  pointer.AddPointer(&values);
  // A non-null pointer has no kind to map to, so the conversion throws EShellError.
  EXPECT_THROW(TranParamToJsCallerInf(pointer.Data(), 1, context->JsCallerParams()), EShellError);
  context->Release();
}

}  // namespace
