/*
 * Builds the bars at the foot of a web form. TDownloadBar stacks one TDownloadRow per download and
 * shows itself whenever a row is added. A row reports progress until Finish marks it done and
 * swaps its cancel button for a close button; closing the last row hides the bar. TFindBar drives
 * the view's find in page and shows the match count that the page reports back.
 */
#include "FormBars.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace loomhost {

TDownloadRow::TDownloadRow(const QString& fileName, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent), FOnCancel(std::move(cancel)) {
  setObjectName(QStringLiteral("downloadRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  FName = new QLabel(fileName, this);
  FName->setObjectName(QStringLiteral("name"));
  FName->setMinimumWidth(160);
  FStatus = new QLabel(QStringLiteral("正在下载…"), this);
  FStatus->setObjectName(QStringLiteral("status"));
  FBar = new QProgressBar(this);
  // A range of 0 to 0 draws a busy bar until a total is known.
  FBar->setRange(0, 0);
  FBar->setMaximumHeight(14);
  FCancel = new QPushButton(QStringLiteral("取消"), this);
  FCancel->setObjectName(QStringLiteral("cancel"));
  FClose = new QPushButton(QStringLiteral("关闭"), this);
  FClose->setObjectName(QStringLiteral("close"));
  FClose->hide();
  layout->addWidget(FName);
  layout->addWidget(FBar, 1);
  layout->addWidget(FStatus);
  layout->addWidget(FCancel);
  layout->addWidget(FClose);
  connect(FCancel, &QPushButton::clicked, this, [this] {
    // After Finish a click does nothing, so no cancel reaches a download that has already ended.
    if (!FFinished && FOnCancel) FOnCancel();
  });
  connect(FClose, &QPushButton::clicked, this, [this] {
    QWidget* bar = parentWidget();
    // deleteLater leaves the row a child until the event loop runs, so findChildren still counts
    // it: a count of 1 means this was the last row.
    deleteLater();
    // The bar goes when its last row does.
    if (bar && bar->findChildren<TDownloadRow*>().size() <= 1) bar->hide();
  });
}

void TDownloadRow::Progress(qint64 received, qint64 total) {
  // Once finished, a late progress signal cannot overwrite the outcome text.
  if (FFinished) return;
  const QLocale locale;
  if (total > 0) {
    FBar->setRange(0, 1000);
    // Per mille of the total: 5 MB of 20 MB gives 250. The product is computed in 64 bits before
    // the cast to int.
    FBar->setValue(static_cast<int>(received * 1000 / total));
    FStatus->setText(locale.formattedDataSize(received) + " / " + locale.formattedDataSize(total));
  } else {
    // With the total unknown, the bar stays busy and only the received size is shown.
    FStatus->setText(locale.formattedDataSize(received));
  }
}

void TDownloadRow::Finish(const QString& text, bool ok) {
  FFinished = true;
  FBar->setRange(0, 1000);
  // A successful row shows a full bar; a failed row hides its bar and keeps only the text.
  FBar->setValue(ok ? 1000 : 0);
  FBar->setVisible(ok);
  FStatus->setText(text);
  FCancel->hide();
  FClose->show();
}

TDownloadBar::TDownloadBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("downloadBar"));
  setAutoFillBackground(true);
  FRows = new QVBoxLayout(this);
  FRows->setContentsMargins(0, 2, 0, 2);
  FRows->setSpacing(0);
  // Hidden until the first Add.
  hide();
}

TDownloadRow* TDownloadBar::Add(const QString& fileName, std::function<void()> cancel) {
  auto* row = new TDownloadRow(fileName, std::move(cancel), this);
  FRows->addWidget(row);
  show();
  return row;
}

TFindBar::TFindBar(QWebEngineView* view, QWidget* parent) : QWidget(parent), FView(view) {
  setObjectName(QStringLiteral("findBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  FInput = new QLineEdit(this);
  FInput->setObjectName(QStringLiteral("findText"));
  FInput->setPlaceholderText(QStringLiteral("在页面中查找"));
  FCount = new QLabel(this);
  FCount->setObjectName(QStringLiteral("findCount"));
  auto* previous = new QPushButton(QStringLiteral("上一个"), this);
  auto* next = new QPushButton(QStringLiteral("下一个"), this);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  layout->addWidget(new QLabel(QStringLiteral("查找："), this));
  layout->addWidget(FInput, 1);
  layout->addWidget(FCount);
  layout->addWidget(previous);
  layout->addWidget(next);
  layout->addWidget(close);
  // Each change of the text searches again forward, so the count follows the typing.
  connect(FInput, &QLineEdit::textChanged, this, [this] { Find(false); });
  connect(FInput, &QLineEdit::returnPressed, this, [this] { Find(false); });
  connect(previous, &QPushButton::clicked, this, [this] { Find(true); });
  connect(next, &QPushButton::clicked, this, [this] { Find(false); });
  connect(close, &QPushButton::clicked, this, &TFindBar::Close);
  connect(view->page(), &QWebEnginePage::findTextFinished, this, [this](const QWebEngineFindTextResult& result) {
    // An empty input clears the count; otherwise "no result", or the active match and the number
    // of matches.
    FCount->setText(FInput->text().isEmpty() ? QString()
                    : result.numberOfMatches() == 0
                        ? QStringLiteral("无结果")
                        : QStringLiteral("第 %1 项，共 %2 项").arg(result.activeMatch()).arg(result.numberOfMatches()));
  });
  hide();
}

void TFindBar::Open() {
  show();
  FInput->setFocus();
  FInput->selectAll();
}

void TFindBar::Close() {
  FView->findText(QString());  // ends the search and its marks
  FCount->clear();
  hide();
  // Focus goes back to the page, so typing continues there.
  FView->setFocus();
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) Close();
  else QWidget::keyPressEvent(event);
}

// Previous searches backward; next, typing and Enter use the default forward search.
void TFindBar::Find(bool backward) {
  FView->findText(FInput->text(), backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

}  // namespace loomhost
