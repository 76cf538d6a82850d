#pragma once
// What the tests of pages in the real web core share: one application for the binary (Qt
// WebEngine, offscreen), a handler that records the pages' events, forms opened on a page and
// the value a page hands over with Loomhost.call('result', value).
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "LoomhostExports.h"

namespace loomhost::pagetest {

struct TEvent {
  int type;
  std::string name;
  HWND webId;
  HWND form;
  int callerNo;
  std::string params;
};

extern std::vector<TEvent> g_events;
// What the test wants done with an event beyond recording it.
extern std::function<void(int, const std::string&, IAppContext*)> g_react;

void Handler(void*, void*, int type, const char* name, IAppContext* context);
// Runs the application's events until `done` (false after `limitMs`).
bool WaitFor(const std::function<bool()>& done, int limitMs = 20000);
const TEvent* FindEvent(const std::function<bool(const TEvent&)>& match);
std::string TodaysLog();
// A visible top-level widget of type T, or none.
template <class T>
T* Shown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<T*>(w); found && found->isVisible()) return found;
  return nullptr;
}

class PageTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A new form on `page`, loaded: its handle and web id.
  std::pair<HWND, HWND> OpenForm(const std::string& page);
  static velmora::LRESULT Run(HWND webId, const std::string& script);
  // The value the page hands over with Loomhost.call('result', value).
  static std::string Result(HWND webId);
  static QWidget* FormWidget(HWND form);

  std::vector<HWND> forms_;
};

}  // namespace loomhost::pagetest
