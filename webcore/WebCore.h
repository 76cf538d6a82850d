#pragma once
// The web core on the application's thread: Qt and Chromium set-up, the profile every page
// shares (with the page API and the app scheme), the main window and the table of forms and
// views by window handle.
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <map>
#include <string>

#include "LoomhostInterfaces.h"
#include "Manifest.h"
#include "ViewForm.h"

class QWebEngineProfile;

namespace loomhost {

class TDownloads;
class TWebView;

class TWebCore {
public:
  static TWebCore& Instance();

  // Sets up Qt when `takeApplication` and there is no application yet; false when there is no
  // application to run pages in.
  bool Init(bool takeApplication, const std::string& manifestText);
  bool Ready() const { return FProfile != nullptr; }

  const TManifest& Manifest() const { return FManifest; }
  bool IsTrusted(const QUrl& url) const;
  QWebEngineProfile* Profile() const { return FProfile; }
  TDownloads& Downloads() const { return *FDownloads; }
  // A manifest or message address: a path without a scheme is a file of the program folder.
  QUrl ResolveUrl(const QString& address) const;

  HWND MainWindow() const { return FMainWindow; }
  TViewForm* MainForm() const { return FMainForm; }
  void SetMainForm(TViewForm* form) { FMainForm = form; }

  // Forms and views enter when made and leave when they go.
  void AddForm(TViewForm* form);
  void RemoveForm(TViewForm* form);
  TViewForm* FormOf(HWND window) const;
  void AddView(HWND webId, TWebView* view);
  void RemoveView(HWND webId);
  TWebView* ViewOf(HWND webId) const;

  // From any thread: runs the function pages registered under `name` in each of them.
  bool CallRegistered(const std::string& name, IJsCallerInf* params);
  // From any thread: the application's loop ends, modal runs included; asked before the loop
  // runs (or while a box of the start stands), the loop is never entered.
  void Quit();
  // The application's loop, unless the end was asked for already. The web core's HTTP calls are
  // cancelled once it has ended.
  void Run();

private:
  TWebCore() = default;
  velmora::LRESULT MainWindowProc(velmora::UINT msg, velmora::WPARAM wParam, velmora::LPARAM lParam);

  TManifest FManifest;
  QWebEngineProfile* FProfile = nullptr;
  TDownloads* FDownloads = nullptr;
  HWND FMainWindow = 0;
  std::atomic<bool> FQuitRequested{false};
  QPointer<TViewForm> FMainForm;
  std::map<HWND, QPointer<TViewForm>> FForms;
  std::map<HWND, TWebView*> FViews;
};

// Logs a message the window does not know (messages below WM_USER are the system's own).
velmora::LRESULT UnknownMessage(const char* window, HWND handle, velmora::UINT msg);

}  // namespace loomhost
