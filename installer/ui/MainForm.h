#pragma once
// The install window: a borderless, skinned 661 x 450 window with a cover and an install button,
// the folder row, progress under rotating advertising pictures, and a finish page.
#include <QLabel>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace velmora {

class TFormShadow;
class TGauge;
class TInstallMgr;
class TQtInstallPrompt;
class TUninstallCfg;
class TXPFamerEdit;
class TZOZaruviImageButton;

class TfrmInstall : public QWidget {
  Q_OBJECT
public:
  TfrmInstall(TInstallMgr& mgr, TUninstallCfg& uninstall, TQtInstallPrompt& prompt, bool autoInstall,
              QWidget* parent = nullptr);
  ~TfrmInstall() override;

  bool Installing() const { return installing_; }

  // Handlers, public so that they can be driven as the user drives them.
  void btnInstClick();
  void btnSelDirClick();
  void lblShowSelDirClick();
  void btnCloseClick();
  void btnOKClick();
  void tmrTimer();
  void Timer1Timer();
  void ShowProgress(int position, int maximum, const QString& text);
  void InstallFinished();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void InitSkin();
  void LoadInstallDir();
  void ShowInstalling();
  void ShowFinished();
  void ShowFailed();
  void ShowPicture(int index);
  void SetBackground(const QString& file);
  QLabel* Label(const QString& name, const QString& text, int pointSize);

  TInstallMgr& mgr_;
  TUninstallCfg& uninstall_;
  TQtInstallPrompt& prompt_;
  bool autoInstall_;
  QString workDir_, imagesDir_;
  QStringList advList_;
  int advIndex_ = 0;
  bool installing_ = false;
  bool folderProposed_ = false;

  QLabel* imgBack_;
  TZOZaruviImageButton* btnInst_;
  QLabel* lblDir_;
  TXPFamerEdit* edtDir_;
  TZOZaruviImageButton* btnSelDir_;
  QLabel* lblShowSelDir_;
  TGauge* prgBar_;
  QLabel* lblProgress_;
  QLabel* imgOk_;
  TZOZaruviImageButton* btnOK_;
  TZOZaruviImageButton* btnClose_;
  QTimer tmr_;
  QTimer timer1_;
  TFormShadow* shadow_;
  // Dragging by hand where the window system cannot move the window itself.
  bool dragging_ = false;
  QPoint dragOffset_;
};

}  // namespace velmora
