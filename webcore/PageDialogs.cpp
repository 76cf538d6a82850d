/*
 * Builds the modal Chinese dialogs the web core shows: file and folder choosers on Qt's own
 * QFileDialog, message boxes for allow, alert and confirm, input dialogs for a choice or a text,
 * and a hand-built log-in form. Each title carries ProgramName(). Each function runs exec() and
 * turns a cancel into an empty string or list, nullopt, -1 or false. NameFilters turns a page's
 * accept list into the file filters AskFilesToUpload shows.
 */
#include "PageDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QVBoxLayout>

namespace loomhost {

namespace {

// Qt's own dialog (not the desktop's), so its texts are ours whatever the desktop.
void Prepare(QFileDialog& dialog, const QString& title) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The title reads as the caller's title, a dash, then the program name.
  dialog.setWindowTitle(title + QStringLiteral(" - ") + ProgramName());
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
}

// The name filters of an accept list: what it names first, then every file.
QStringList NameFilters(const QStringList& accepted) {
  QStringList patterns;
  const QMimeDatabase mimes;
  for (const QString& entry : accepted) {
    // Entries are trimmed and lowered, so " .PDF" becomes the pattern "*.pdf".
    const QString item = entry.trimmed().toLower();
    if (item.startsWith('.')) {
      patterns << QStringLiteral("*") + item;
    } else if (item.endsWith(QLatin1String("/*"))) {
      const QString family = item.left(item.size() - 1);
      for (const QMimeType& type : mimes.allMimeTypes())
        if (type.name().startsWith(family)) patterns << type.globPatterns();
    } else if (const QMimeType type = mimes.mimeTypeForName(item); type.isValid()) {
      patterns << type.globPatterns();
    }
  }
  patterns.removeDuplicates();
  QStringList filters;
  // When nothing matched, only the all-files filter is offered, so an accept list of unknown types
  // still lets the user pick any file.
  if (!patterns.isEmpty()) filters << QStringLiteral("可接受的文件 (%1)").arg(patterns.join(' '));
  filters << QStringLiteral("所有文件 (*)");
  return filters;
}

QMessageBox& Box(QMessageBox& box, const QString& text) {
  box.setWindowTitle(ProgramName());
  box.setText(text);
  return box;
}

}  // namespace

QString ProgramName() {
  const QString name = QGuiApplication::applicationDisplayName();
  // Falls back to a fixed name when the application set no display name.
  return name.isEmpty() ? QStringLiteral("Hostela") : name;
}

QString AskSaveAs(QWidget* parent, const QString& proposedPath) {
  QFileDialog dialog(parent);
  Prepare(dialog, QStringLiteral("保存文件"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
  // The dialog opens in the proposed path's folder with its file name filled in: "C:/d/a.pdf"
  // gives folder "C:/d" and name "a.pdf".
  const QFileInfo proposed(proposedPath);
  dialog.setDirectory(proposed.absolutePath());
  dialog.selectFile(proposed.fileName());
  // A cancel or an empty selection gives an empty string, the value callers read as cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString AskFolder(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent);
  Prepare(dialog, title);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
  dialog.setDirectory(start);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QStringList AskFilesToUpload(QWidget* parent, TUploadMode mode, const QStringList& accepted) {
  QFileDialog dialog(parent);
  Prepare(dialog, mode == TUploadMode::Folder ? QStringLiteral("选择要上传的文件夹") : QStringLiteral("选择要上传的文件"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
  // One maps to a single existing file, Several to existing files, and Folder to a directory
  // chooser.
  dialog.setFileMode(mode == TUploadMode::Folder    ? QFileDialog::Directory
                     : mode == TUploadMode::Several ? QFileDialog::ExistingFiles
                                                    : QFileDialog::ExistingFile);
  // Folder mode shows no file filters, so filters are set only for the file modes.
  if (mode != TUploadMode::Folder) dialog.setNameFilters(NameFilters(accepted));
  if (dialog.exec() != QDialog::Accepted) return {};
  // Several mode can return many paths; a cancel returns an empty list.
  return dialog.selectedFiles();
}

std::optional<bool> AskAllow(QWidget* parent, const QString& question) {
  QMessageBox box(parent);
  Box(box, question).setIcon(QMessageBox::Question);
  QPushButton* allow = box.addButton(QStringLiteral("允许"), QMessageBox::AcceptRole);
  QPushButton* deny = box.addButton(QStringLiteral("拒绝"), QMessageBox::RejectRole);
  // Deny is the default button, so pressing Enter without choosing refuses.
  box.setDefaultButton(deny);
  box.exec();
  if (box.clickedButton() == allow) return true;
  if (box.clickedButton() == deny) return false;
  // Any outcome where neither button was the one clicked gives nullopt.
  return std::nullopt;
}

bool AskLogin(QWidget* parent, const QString& what, QString& user, QString& password) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("loginDialog"));
  dialog.setWindowTitle(QStringLiteral("需要登录 - ") + ProgramName());
  // Every widget is parented to the dialog, the form layout through addLayout, so all are
  // destroyed with the stack dialog on return.
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(what, &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* form = new QFormLayout;
  // The name field starts with the caller's user; the password field always starts empty.
  auto* name = new QLineEdit(user, &dialog);
  name->setObjectName(QStringLiteral("user"));
  auto* secret = new QLineEdit(&dialog);
  secret->setObjectName(QStringLiteral("password"));
  secret->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("用户名："), name);
  form->addRow(QStringLiteral("密码："), secret);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // The width is fixed at 380 and the height comes from the size hint, so the label's wrapped text
  // fits.
  dialog.resize(380, dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted) return false;
  // The outputs are written only on accept; on cancel the caller's user stays as it was.
  user = name->text();
  password = secret->text();
  return true;
}

int AskChoice(QWidget* parent, const QString& question, const QStringList& choices) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(ProgramName());
  dialog.setLabelText(question);
  dialog.setComboBoxItems(choices);
  // Because the box is not editable, the accepted text is one of the choices.
  dialog.setComboBoxEditable(false);
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  if (dialog.exec() != QDialog::Accepted) return -1;
  // indexOf returns the first match, so with two identical choices the second one's index is never
  // returned; an empty list gives -1 even on accept.
  return static_cast<int>(choices.indexOf(dialog.textValue()));
}

void ShowAlert(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  Box(box, text).setIcon(QMessageBox::Information);
  box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.exec();
}

bool AskConfirm(QWidget* parent, const QString& text) {
  QMessageBox box(parent);
  Box(box, text).setIcon(QMessageBox::Question);
  QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.exec();
  // Any outcome other than the 确定 button, closing the box included, counts as false.
  return box.clickedButton() == ok;
}

std::optional<QString> AskText(QWidget* parent, const QString& text, const QString& defaultValue) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(ProgramName());
  dialog.setLabelText(text);
  dialog.setTextValue(defaultValue);
  dialog.setOkButtonText(QStringLiteral("确定"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  // nullopt marks a cancel, which keeps it apart from an accepted empty text.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

}  // namespace loomhost
