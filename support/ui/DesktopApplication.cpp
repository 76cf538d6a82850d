/*
 * Qt setup helpers for the programs' windows: Chinese for Qt's own texts, the desktop identity,
 * Wayland detection, and pictures loaded with their high-density twins.
 */
#include "DesktopApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "DebugOutput.h"

namespace velmora {

bool InstallChineseTranslations() {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool all = true;
  // qtbase: standard buttons and dialogs; qtwebengine: the page's context menu.
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    // Parented to the application so it lives as long as its installation; on a failed load it is
    // deleted at once.
    auto* translator = new QTranslator(qApp);
    if (translator->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
    } else {
      delete translator;
      all = false;
      OutputDebugString(std::string("Qt's Chinese texts are missing: ") + catalogue + "_zh_CN.qm in " +
                        folder.toStdString());
    }
  }
  // False when either catalogue is missing, though the other may still be installed.
  return all;
}

void SetDesktopIdentity(const QString& programName, const QString& iconFile, const QString& desktopEntryId) {
  QCoreApplication::setApplicationName(programName);
  QGuiApplication::setDesktopFileName(desktopEntryId.isEmpty() ? programName : desktopEntryId);
  if (!iconFile.isEmpty() && QFileInfo::exists(iconFile)) QGuiApplication::setWindowIcon(QIcon(iconFile));
}

bool IsWaylandSession() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QPixmap LoadPicture(const QString& file) {
  const int dot = file.lastIndexOf('.');
  if (qApp && qGuiApp->devicePixelRatio() > 1 && dot > file.lastIndexOf('/')) {
    const QString sharp = file.left(dot) + QStringLiteral("@2x") + file.mid(dot);
    QPixmap picture;
    if (QFileInfo::exists(sharp) && picture.load(sharp)) {
      // Marked as two device pixels per pixel whatever the screen's ratio, 1.5 for instance, so Qt
      // scales it to fit.
      picture.setDevicePixelRatio(2);
      return picture;
    }
  }
  return QPixmap(file);
}

}  // namespace velmora
