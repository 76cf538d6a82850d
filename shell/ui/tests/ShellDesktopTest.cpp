// The shell's own boxes on a machine whose locale is not Chinese: Qt's texts come out Chinese,
// and the shell's windows carry its desktop identity.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "QtShellUi.h"
#include "ZephpIOCtlImp.h"

using namespace velmora::shell;

namespace {

// Builds the one QApplication on first call and returns it after that. The offscreen platform and
// the C/English locale variables are set before it is constructed, so Qt's texts cannot follow a
// Chinese machine locale. argc and argv are static because QApplication must be able to use them
// for its whole lifetime.
QApplication& EnglishMachineApplication() {
  static int argc = 1;
  static char name[] = "shell_desktop_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    qputenv("LANGUAGE", "en");
    new QApplication(argc, argv);
  }
  return *static_cast<QApplication*>(QApplication::instance());
}

TEST(ShellDesktop, DamagedInstallationBoxAndStandardButtonsReadChinese) {
  EnglishMachineApplication();
  TQtShellUi ui;
  ui.ApplicationCreated();
  ui.CloseSplash();
  EXPECT_EQ(QGuiApplication::desktopFileName(), "Hostela");
  EXPECT_EQ(QApplication::applicationName(), "Hostela");

  QStringList buttons;
  QString caption;
  // ShowErrorBox only returns once its box is closed. This timer ticks every 20 ms inside that
  // call's event loop, records the modal box's caption and button texts, and closes the box with
  // Ok; without it the test would hang.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Stopping first keeps a later tick from reading or closing some other modal widget.
    poll.stop();
    caption = box->windowTitle();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    box->done(QMessageBox::Ok);
  });
  poll.start();
  ui.ShowErrorBox(kSystemDamagedText, kSystemDamagedCaption);
  EXPECT_EQ(caption.toStdString(), kSystemDamagedCaption);
  EXPECT_EQ(buttons, QStringList{QStringLiteral("确定")});

  // Each standard button is checked on its own, the text going with the failure message. The
  // mnemonic suffixes "(&Y)" and "(&N)" are removed first, so Yes must read 是 once "(&Y)" is taken
  // off.
  const std::pair<QDialogButtonBox::StandardButton, QString> standard[] = {
      {QDialogButtonBox::Ok, QStringLiteral("确定")},
      {QDialogButtonBox::Cancel, QStringLiteral("取消")},
      {QDialogButtonBox::Yes, QStringLiteral("是")},
      {QDialogButtonBox::No, QStringLiteral("否")},
  };
  QDialogButtonBox box;
  for (const auto& [which, text] : standard)
    EXPECT_EQ(box.addButton(which)->text().remove(QStringLiteral("(&Y)")).remove(QStringLiteral("(&N)")), text)
        << text.toStdString();
}

}  // namespace
