#pragma once
// The small bars at the foot of a web form: the downloads with their progress and the find bar.
// Their parts carry object names ("downloadBar", "downloadRow" with "name", "status", "cancel",
// "close"; "findBar" with "findText", "findCount") by which tests and tools find them.
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWebEngineView;

namespace loomhost {

// One download in the bar: its name, progress, a cancel button while it runs, the outcome after.
class TDownloadRow : public QWidget {
  Q_OBJECT
public:
  TDownloadRow(const QString& fileName, std::function<void()> cancel, QWidget* parent);

  void Progress(qint64 received, qint64 total);  // total <= 0: unknown
  // The end: `text` says how it went; the row stays until the user closes it.
  void Finish(const QString& text, bool ok);

private:
  QLabel* FName;
  QLabel* FStatus;
  QProgressBar* FBar;
  QPushButton* FCancel;
  QPushButton* FClose;
  std::function<void()> FOnCancel;
  bool FFinished = false;
};

class TDownloadBar : public QWidget {
  Q_OBJECT
public:
  explicit TDownloadBar(QWidget* parent);
  TDownloadRow* Add(const QString& fileName, std::function<void()> cancel);

private:
  QVBoxLayout* FRows;
};

// Find in page: the text, the count of matches, previous and next; Esc or close ends the search.
class TFindBar : public QWidget {
  Q_OBJECT
public:
  TFindBar(QWebEngineView* view, QWidget* parent);
  void Open();
  void Close();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Find(bool backward);

  QWebEngineView* FView;
  QLineEdit* FInput;
  QLabel* FCount;
};

}  // namespace loomhost
