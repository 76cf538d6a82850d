#pragma once
// The questions the web core asks a person about a page, in Chinese and titled with the
// program's name: where to save, what to upload, whether a site may use a feature, a name and
// password, the page's own alert/confirm/prompt. Each runs modally until answered.
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace loomhost {

// The program's name as its windows show it (the application's display name).
QString ProgramName();

// A file name to save under, starting from `proposedPath`; empty when the user cancelled.
QString AskSaveAs(QWidget* parent, const QString& proposedPath);
// A folder, starting in `start`; empty when the user cancelled.
QString AskFolder(QWidget* parent, const QString& title, const QString& start);

enum class TUploadMode { One, Several, Folder };
// Files (or a folder) for a page's <input type="file">; `accepted` its accept list (".pdf",
// "image/*", "application/pdf"). Empty when the user cancelled.
QStringList AskFilesToUpload(QWidget* parent, TUploadMode mode, const QStringList& accepted);

// 允许 / 拒绝: true, false, or nothing when the question was closed without an answer.
std::optional<bool> AskAllow(QWidget* parent, const QString& question);

// A name and password for `what` (a server or proxy asking); false when the user cancelled.
bool AskLogin(QWidget* parent, const QString& what, QString& user, QString& password);

// One of `choices`, -1 when the user cancelled.
int AskChoice(QWidget* parent, const QString& question, const QStringList& choices);

void ShowAlert(QWidget* parent, const QString& text);
bool AskConfirm(QWidget* parent, const QString& text);
std::optional<QString> AskText(QWidget* parent, const QString& text, const QString& defaultValue);

}  // namespace loomhost
