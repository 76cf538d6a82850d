#pragma once
// Page calls as the web core hands them over, and a page's web view that receives the answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ActionRegistry.h"
#include "Loomhost.h"
#include "WindowMessages.h"

namespace velmora::shell {

// A page call with the callback number and page the test wants.
class PageContext final : public loomhost::IAppContext {
public:
  PageContext(int callerNo, loomhost::HWND webId)
      : callerNo_(callerNo), webId_(webId), inner_(Loomhost().GetAppContext()) {}
  loomhost::HRESULT QueryInterface(const loomhost::GUID&, void**) override { return loomhost::E_NOINTERFACE; }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const auto left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  int CallerNo() override { return callerNo_; }
  loomhost::HWND WebID() override { return webId_; }
  loomhost::IControlParamsInf* ControlParams() override { return inner_->ControlParams(); }
  loomhost::IJsCallerInf* JsCallerParams() override { return inner_->JsCallerParams(); }
  int EventType() override { return loomhost::EVENT_CALL; }
  const char* EventName() override { return ""; }
  loomhost::HWND FormHandle() override { return 0; }
  const char* PageUrl() override { return ""; }
  void* UserContext() override { return nullptr; }

private:
  ~PageContext() { inner_->Release(); }
  std::atomic<std::uint32_t> refs_{1};
  int callerNo_;
  loomhost::HWND webId_;
  loomhost::IAppContext* inner_;
};

// The page's web view: answers arrive here through 2029, on the thread that made it.
struct View {
  std::vector<std::pair<int, std::string>> answers;
  loomhost::HWND handle = CreateWindow("TLoomhostView", "", [this](loomhost::HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != loomhost::LM_ANSWERCALL) return 0;
    answers.emplace_back(static_cast<int>(w), reinterpret_cast<const char*>(l));
    return loomhost::LM_DONE;
  });
  ~View() { DestroyWindow(handle); }
  bool WaitForAnswers(std::size_t n) {
    using namespace std::chrono_literals;
    for (auto end = std::chrono::steady_clock::now() + 10s; answers.size() < n;) {
      if (std::chrono::steady_clock::now() > end) return false;
      ProcessMessages();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

// Dispatches as a page of `view` would call: the outcome; the answer handed back at once, if any.
inline TCurrentCallerType PageCall(const View& view, const std::string& name, const std::vector<std::string>& args = {},
                                   int callerNo = 0, std::string* answer = nullptr) {
  auto* context = new PageContext(callerNo, view.handle);
  for (const auto& a : args) context->JsCallerParams()->AddParam(loomhost::PARAM_TEXT, a.c_str());
  const auto outcome = AnswerPageCall(name, context);
  if (answer) *answer = context->JsCallerParams()->RetValue();
  context->Release();
  return outcome;
}

}  // namespace velmora::shell
