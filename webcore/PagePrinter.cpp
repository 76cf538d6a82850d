/*
 * Prints a web view through Qt's print preview. ShowPrintPreview sets up an A4 printer, pointed at
 * a PDF file in the user's download folder when no printer is installed, and each paintRequested
 * of the preview calls PrintPage. PrintPage turns Chromium's asynchronous printing into a blocking
 * call with a local event loop. A file-scoped flag keeps a second preview from opening while one
 * runs.
 */
#include "PagePrinter.h"

#include <QDir>
#include <QEventLoop>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWebEngineView>

#include "DownloadFiles.h"
#include "PageDialogs.h"
#include "UserFolders.h"
#include "WebCoreServices.h"

namespace loomhost {

namespace {

bool g_printing = false;

}  // namespace

bool PrintPage(QWebEngineView* view, QPrinter* printer) {
  QEventLoop loop;
  // A PDF file is Chromium's own, with its text: painting onto the printer gives pictures of the
  // pages. (The preview paints onto an engine of its own.)
  if (printer->outputFormat() == QPrinter::PdfFormat && printer->paintEngine() &&
      printer->paintEngine()->type() == QPaintEngine::Pdf && !printer->outputFileName().isEmpty()) {
    bool written = false;
    // The lambda captures locals by reference; the connection is dropped after the loop, so only
    // this call's finish signal writes them.
    const auto done = QObject::connect(view, &QWebEngineView::pdfPrintingFinished, &loop, [&](const QString&, bool success) {
      written = success;
      loop.quit();
    });
    view->printToPdf(printer->outputFileName(), printer->pageLayout());
    // Blocks in a nested event loop until Chromium reports the file written; that report decides
    // the result.
    loop.exec();
    QObject::disconnect(done);
    return written;
  }
  // Chromium prints asynchronously; the preview wants the pages painted when this returns.
  bool ok = false;
  const auto connection = QObject::connect(view, &QWebEngineView::printFinished, &loop, [&](bool success) {
    ok = success;
    loop.quit();
  });
  view->print(printer);
  loop.exec();
  QObject::disconnect(connection);
  return ok;
}

void ShowPrintPreview(QWebEngineView* view) {
  if (g_printing) return;
  g_printing = true;
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setDocName(view->title());
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    // An empty title becomes "网页". The name goes through SafeFileName and gets ".pdf" in the
    // download folder.
    const std::string name = SafeFileName((view->title().isEmpty() ? QStringLiteral("网页") : view->title()).toStdString());
    printer.setOutputFileName(QDir(QString::fromStdString(velmora::UserDownloadDir())).filePath(QString::fromStdString(name) + ".pdf"));
  }
  QPrintPreviewDialog dialog(&printer, view->window());
  dialog.setWindowTitle(QStringLiteral("打印预览 - ") + ProgramName());
  dialog.resize(900, 700);
  // Every paint the preview asks for, including the final print, goes through PrintPage on the
  // preview's printer; a failure is only logged.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, view, [view](QPrinter* target) {
    if (!PrintPage(view, target)) Log().Write("printing " + view->url().toString().toStdString() + " failed");
  });
  dialog.exec();
  // The flag is cleared only after the preview closes, so requests during exec return at once.
  g_printing = false;
}

}  // namespace loomhost
