#pragma once
// What every program with a Qt face sets up once its application exists: Qt's own texts in
// Chinese whatever the machine's locale, and the program's identity on the desktop.
#include <QPixmap>
#include <QString>

namespace velmora {

// Qt's own texts (standard buttons, dialogs, the web view's menus) from Qt's translations for
// zh_CN, and Chinese (China) as the default locale. False, with a log line, when the
// translations are not installed: the texts stay English then.
bool InstallChineseTranslations();

// Ties the program's windows to its desktop entry: `programName` is their window class (X11),
// which our entries name as StartupWMClass, and their application id (Wayland), unless
// `desktopEntryId` names the entry they belong to (a Wayland desktop groups windows under the
// entry whose id they carry); `iconFile` (may be empty or missing) is the icon every window carries.
void SetDesktopIdentity(const QString& programName, const QString& iconFile, const QString& desktopEntryId = {});

// Whether the program runs in a Wayland session (Qt's Wayland platform), where a program neither
// places its windows nor brings them forward itself.
bool IsWaylandSession();

// A fixed-size picture of the skin: on a screen of more than one device pixel per pixel, its
// twin "name@2x.ext" beside it when there is one, so that it stays sharp.
QPixmap LoadPicture(const QString& file);

}  // namespace velmora
