#pragma once
// Printing a page: Qt's print preview, whose print button opens Qt's print dialog; without a
// printer (the common case on these desktops) the printer is a PDF file in the download folder.
// The page's print styles apply (Chromium renders it for print).
class QPrinter;
class QWebEngineView;

namespace loomhost {

// Modal until the preview closes; a second request while one runs is ignored.
void ShowPrintPreview(QWebEngineView* view);

// Prints the page onto `printer` and waits until it is done; false when it failed.
bool PrintPage(QWebEngineView* view, QPrinter* printer);

}  // namespace loomhost
