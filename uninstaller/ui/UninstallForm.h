#pragma once
// The uninstall window: borderless like the install window, in the installation's theme colour.
// It asks first, then shows the removal's progress, then what was left, if anything.
#include <QLabel>
#include <QWidget>

#include <thread>

#include "Uninstaller.h"

namespace velmora {

class TFormShadow;
class TGauge;
class TQtInstallPrompt;
class TZOZaruviImageButton;

class TfrmUninstall : public QWidget {
  Q_OBJECT
public:
  TfrmUninstall(TUninstaller& uninstaller, TQtInstallPrompt& prompt, QWidget* parent = nullptr);
  ~TfrmUninstall() override;

  // What the program ends with: cancelled until the removal has run.
  TUninstallExit ExitCode() const { return exitCode_; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent*) override;

private:
  void btnOKClick();
  void ShowRemoving();
  void ShowFinished();
  TZOZaruviImageButton* Button(const char* name, const QString& caption, const QColor& fill, const QColor& text,
                               const QRect& place);

  TUninstaller& uninstaller_;
  TQtInstallPrompt& prompt_;
  QColor theme_;
  QLabel* lblTitle_;
  QLabel* lblQuestion_;
  QLabel* lblHint_;
  QLabel* lblProgress_;
  TGauge* prgBar_;
  TZOZaruviImageButton* btnOK_;
  TZOZaruviImageButton* btnCancel_;
  TZOZaruviImageButton* btnClose_;
  TZOZaruviImageButton* btnFinish_;
  TFormShadow* shadow_;
  std::thread worker_;
  bool removing_ = false;
  TUninstallExit exitCode_ = ueCancelled;
};

}  // namespace velmora
