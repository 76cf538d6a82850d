/*
 * Attaches a QtWindowState to a message window and checks that minimise, restore and foreground
 * requests change the real widget. Once the widget is destroyed, the QPointer inside reads null
 * and the same requests have no effect.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "QtTestApplication.h"
#include "QtWindowState.h"
#include "Sandbox.h"

using namespace velmora;

namespace {

class QtWindowStateTest : public velmora::testing::SandboxTest {};

TEST_F(QtWindowStateTest, StateRequestsReachTheRealWindow) {
  TheApplication();
  auto widget = std::make_unique<QWidget>();
  widget->resize(200, 100);
  widget->show();
  const HWND window = CreateWindow("TfrmMain", "main", {});
  SetWindowState(window, std::make_shared<QtWindowState>(widget.get()));

  EXPECT_TRUE(MinimizeWindow(window));
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(RestoreWindow(window));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(widget->isVisible());
  SetForegroundWindow(window);
  // Lets pending window-system events be handled before the foreground check reads the active
  // window.
  QApplication::processEvents();
  EXPECT_TRUE(IsForegroundWindow(window));

  // Deleting the widget nulls the QPointer in QtWindowState. IsMinimized then returns false, and
  // the test expects SetForegroundWindow to report failure.
  widget.reset();  // the message window outlives its widget: requests do nothing
  EXPECT_FALSE(IsIconic(window));
  EXPECT_FALSE(SetForegroundWindow(window));
  DestroyWindow(window);
}

}  // namespace
