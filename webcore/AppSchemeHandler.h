#pragma once
// The web core's own URL scheme: loomhost://app/<path> serves the file <path> of the program
// folder. Paths that would leave the folder (also through links) are not found.
#include <QWebEngineUrlSchemeHandler>
#include <string>

namespace loomhost {

class TAppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  TAppSchemeHandler(std::string root, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Call before the application object exists.
  static void RegisterScheme();

private:
  std::string FRoot;
};

}  // namespace loomhost
