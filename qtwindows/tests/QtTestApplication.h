#pragma once
// The binary's one Qt application, offscreen, made on first use.
#include <QApplication>

inline QApplication& TheApplication() {
  static int argc = 1;
  static char name[] = "qtwindows_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  return *static_cast<QApplication*>(QApplication::instance());
}
