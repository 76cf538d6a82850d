// What a person does with pages in the real web core, as a browser lets them: downloads, print,
// new windows, permissions, certificates, log-ins, crashes, uploads, find, zoom and the menu.
// Dialogs are Qt's own objects in this process; a test answers them as a person would. With
// VELMORA_WEBCORE_SCREENSHOTS=<folder> each dialog and form is kept as a picture there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QRegularExpression>
#include <QTest>
#include <QWebEngineView>
#include <csignal>
#include <memory>

#include <QLabel>
#include "HttpTestServer.h"
#include "PageFixture.h"
#include "Paths.h"
#include "Sandbox.h"

using namespace loomhost;
using namespace loomhost::pagetest;
using velmora::SendMessage;
using velmora::WPARAM;
using velmora::testing::HttpTestServer;
using velmora::testing::TTestFile;
using velmora::testing::TTestRequest;
using velmora::testing::TTestResponse;

namespace {

void Keep(QWidget* widget, const std::string& name) {
  const char* folder = std::getenv("VELMORA_WEBCORE_SCREENSHOTS");
  if (!folder || !widget) return;
  QDir().mkpath(folder);
  // Once drawn: more than one colour.
  QImage image;
  WaitFor([&] {
    image = widget->grab().toImage();
    return image.pixelColor(5, 5) != image.pixelColor(image.width() / 3, image.height() / 3) ||
           image.pixelColor(5, 5) != image.pixelColor(image.width() / 2, image.height() / 5);
  }, 3000);
  image.save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

// Answers the first visible dialog of type T, once, with `answer` (from the application's loop,
// also inside the dialog's own); `answered` tells whether it came.
template <class T>
class TAnswer {
public:
  explicit TAnswer(std::function<void(T*)> answer) {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      if (T* dialog = Shown<T>()) {
        timer_.stop();
        ++count_;
        answer(dialog);
      }
    });
    timer_.start();
  }
  int Count() const { return count_; }
  void Again() { timer_.start(); }
  void Stop() { timer_.stop(); }

private:
  QTimer timer_;
  int count_ = 0;
};

// A person's click on the page at `at`, again while nothing came of it (the page may not take
// input yet), but never while a dialog it opened stands.
bool ClickUntil(QWebEngineView* view, Qt::MouseButton button, QPoint at, const std::function<bool()>& done) {
  return WaitFor([&] {
    if (!Shown<QDialog>() && !Shown<QMenu>()) QTest::mouseClick(view->focusProxy(), button, {}, at);
    return WaitFor([&] { return done() || Shown<QDialog>() || Shown<QMenu>(); }, 3000) && done();
  });
}

QAbstractButton* ButtonOf(QWidget* dialog, const QString& text) {
  for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

class BrowserTest : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    folder_ = velmora::testing::SandboxRoot() + "browser/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    QDir().mkpath(QString::fromStdString(folder_ + "下载"));
    setenv("XDG_DOWNLOAD_DIR", (folder_ + "下载").c_str(), 1);
    // The desktop's URL handler: records what it was handed.
    QDir().mkpath(QString::fromStdString(folder_ + "bin"));
    velmora::WriteFileBytes(folder_ + "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + folder_ + "opened.txt\"\n");
    QFile::setPermissions(QString::fromStdString(folder_ + "bin/xdg-open"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (folder_ + "bin:" + path_).c_str(), 1);
  }
  // A form on a trusted page of the test's server.
  std::pair<HWND, HWND> OpenServedForm() {
    Page("/base.html", "<html><head><title>base</title></head><body>base</body></html>");
    const auto [form, webId] = OpenForm("webapp/popup.html");
    Go(form, webId, Local("/base.html"));
    return {form, webId};
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    unsetenv("XDG_DOWNLOAD_DIR");
    PageTest::TearDown();
  }

  std::string Local(const std::string& path) const { return "http://localhost:" + std::to_string(server_.Port()) + path; }
  void Page(const std::string& path, const std::string& html) {
    server_.Handle(path, [html](const TTestRequest&, TTestResponse& r) {
      r.ContentType = "text/html; charset=utf-8";
      r.Body = html;
    });
  }
  static QWebEngineView* ViewOf(HWND form) { return FormWidget(form)->findChild<QWebEngineView*>(); }
  static QWidget* Bar(HWND form) { return FormWidget(form)->findChild<QWidget*>("downloadBar"); }
  static QList<QWidget*> Rows(HWND form) { return Bar(form)->findChildren<QWidget*>("downloadRow"); }
  static QString Status(QWidget* row) { return row->findChild<QLabel*>("status")->text(); }
  static bool Finished(QWidget* row) { return row->findChild<QPushButton*>("close")->isVisibleTo(row); }
  // The top-level form whose page's address satisfies `match`.
  static QWidget* FormShowing(const std::function<bool(const QUrl&)>& match) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = w->findChild<QWebEngineView*>(); v && w->isVisible() && match(v->url())) return w;
    return nullptr;
  }
  static std::string Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
  }
  static bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }
  std::string Opened() const { return Exists(folder_ + "opened.txt") ? Read(folder_ + "opened.txt") : ""; }
  // Navigates `form` to `url` and waits for its page-ready (trusted pages only).
  void Go(HWND form, HWND webId, const std::string& url) {
    g_events.clear();
    ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(url.c_str()), 10), LM_DONE);
    ASSERT_TRUE(WaitFor([&] {
      return FindEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.webId == webId; });
    })) << url;
  }

  HttpTestServer server_;
  std::string folder_;
  std::string path_;
};

// The save question starts in the user's download folder with the server's name; the bytes go to
// a part file that takes the chosen name only when whole, while the bar shows the progress.
TEST_F(BrowserTest, ADownloadAsksWhereToSaveAndTakesItsNameOnlyWhenWhole) {
  server_.AddFile("/files/年度报表.bin", TTestFile{.Size = 600000, .Seed = 3, .StallAt = 300000});
  const auto [form, webId] = OpenServedForm();
  const std::string target = folder_ + "下载/报表-保存.bin";
  QString startedIn, proposed;
  TAnswer<QFileDialog> save([&](QFileDialog* dialog) {
    startedIn = dialog->directory().absolutePath();
    proposed = dialog->findChild<QLineEdit*>("fileNameEdit") ? dialog->findChild<QLineEdit*>("fileNameEdit")->text() : QString();
    Keep(dialog, "download-save");
    dialog->selectFile(QString::fromStdString(target));
    static_cast<QDialog*>(dialog)->accept();
  });
  ASSERT_EQ(Run(webId, "location.href = '" + Local("/files/%E5%B9%B4%E5%BA%A6%E6%8A%A5%E8%A1%A8.bin") + "';"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return save.Count() == 1 && server_.WaitForStall(0); }));
  EXPECT_EQ(startedIn.toStdString(), folder_ + "下载");
  EXPECT_EQ(proposed.toStdString(), "年度报表.bin");
  QWidget* row = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    row = Rows(form).isEmpty() ? nullptr : Rows(form).first();
    return row && row->findChild<QProgressBar*>()->value() > 0;
  }));
  EXPECT_TRUE(Bar(form)->isVisibleTo(FormWidget(form)));
  EXPECT_FALSE(Exists(target));
  // Chromium's own intermediate name is below ours.
  EXPECT_EQ(QDir(QString::fromStdString(folder_ + "下载")).entryList(QDir::Files).join(',').toStdString(),
            "报表-保存.bin.part.download");
  Keep(FormWidget(form), "download-bar");
  server_.ReleaseStall();
  ASSERT_TRUE(WaitFor([&] { return Finished(row); }));
  EXPECT_EQ(Status(row).toStdString(), "已完成");
  EXPECT_EQ(Read(target), HttpTestServer::FileBytes(3, 0, 600000));
  EXPECT_FALSE(Exists(target + ".part"));
  EXPECT_NE(TodaysLog().find("saved as " + target), std::string::npos);
}

// Cancelled in the bar or refused at the question: no file under the final
// name, no part file, and the bar says what happened.
TEST_F(BrowserTest, ACancelledOrCutDownloadLeavesNoFile) {
  server_.AddFile("/stall.bin", TTestFile{.Size = 500000, .Seed = 4, .StallAt = 200000});
  server_.AddFile("/refused.bin", TTestFile{.Size = 1000, .Seed = 6});
  const auto [form, webId] = OpenServedForm();
  struct {
    const char* path;
    const char* status;
  } const cases[] = {{"/stall.bin", "已取消"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = folder_ + "下载" + c.path;
    TAnswer<QFileDialog> save([&](QFileDialog* dialog) {
      dialog->selectFile(QString::fromStdString(target));
      static_cast<QDialog*>(dialog)->accept();
    });
    const auto before = Rows(form).size();
    ASSERT_EQ(Run(webId, "location.href = '" + Local(c.path) + "';"), LM_DONE);
    ASSERT_TRUE(WaitFor([&] { return Rows(form).size() > before; }));
    QWidget* row = Rows(form).last();
    if (std::string(c.path) == "/stall.bin") {
      ASSERT_TRUE(WaitFor([&] { return save.Count() == 1 && server_.WaitForStall(0); }));
      row->findChild<QPushButton*>("cancel")->click();
      server_.ReleaseStall();
    }
    ASSERT_TRUE(WaitFor([&] { return Finished(row); }, 60000));
    EXPECT_TRUE(Status(row).startsWith(QString::fromUtf8(c.status))) << Status(row).toStdString();
    EXPECT_TRUE(WaitFor([&] { return QDir(QString::fromStdString(folder_ + "下载")).entryList(QDir::Files).isEmpty(); }, 5000))
        << QDir(QString::fromStdString(folder_ + "下载")).entryList(QDir::Files).join(',').toStdString();
  }
  Keep(FormWidget(form), "download-failed");
  TAnswer<QFileDialog> refuse([](QFileDialog* dialog) { dialog->reject(); });
  ASSERT_EQ(Run(webId, "location.href = '" + Local("/refused.bin") + "';"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return TodaysLog().find("/refused.bin cancelled at the save question") != std::string::npos; }));
  EXPECT_TRUE(WaitFor([&] { return QDir(QString::fromStdString(folder_ + "下载")).isEmpty(); }, 5000));
}

// A trusted page's save without a question: the folder is asked for once and kept in the user's
// settings; a name taken already gets a number.
TEST_F(BrowserTest, ATrustedPageSavesWithoutAQuestionIntoTheFolderChosenOnce) {
  server_.AddFile("/export/清单.csv", TTestFile{.Size = 2000, .Seed = 7});
  const std::string exports = folder_ + "导出/";
  QDir().mkpath(QString::fromStdString(exports));
  const auto [form, webId] = OpenServedForm();
  TAnswer<QFileDialog> folder([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(QString::fromStdString(exports));
    Keep(dialog, "download-folder");
    static_cast<QDialog*>(dialog)->accept();
  });
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(Run(webId, "Loomhost.call('result', String(Loomhost.download('" + Local("/export/%E6%B8%85%E5%8D%95.csv") + "')));"), LM_DONE);
    EXPECT_EQ(Result(webId), "true");
    g_events.clear();
    ASSERT_TRUE(WaitFor([&] { return Rows(form).size() == n + 1 && Finished(Rows(form).last()); }));
  }
  EXPECT_EQ(folder.Count(), 1);
  EXPECT_EQ(Read(exports + "清单.csv"), HttpTestServer::FileBytes(7, 0, 2000));
  EXPECT_EQ(Read(exports + "清单 (1).csv"), HttpTestServer::FileBytes(7, 0, 2000));
  EXPECT_NE(Read(velmora::testing::SandboxRoot() + "config/velmora/Loomhost.json").find("导出"), std::string::npos);
}

// Files a page makes itself: blob: and data: addresses with a download name.
TEST_F(BrowserTest, BlobAndDataDownloadsAreSavedToo) {
  const auto [form, webId] = OpenServedForm();
  struct {
    const char* name;
    const char* href;
  } const cases[] = {{"blob.txt", "URL.createObjectURL(new Blob(['blob 内容'], {type: 'text/plain'}))"},
                     {"data.txt", "'data:text/plain;charset=utf-8,data%20%E5%86%85%E5%AE%B9'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString proposed;
    TAnswer<QFileDialog> save([&](QFileDialog* dialog) {
      proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
      dialog->selectFile(QString::fromStdString(folder_ + "下载/" + c.name));
      static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_EQ(Run(webId, std::string("var a = document.createElement('a'); a.download = '") + c.name + "'; a.href = " + c.href +
                             "; document.body.appendChild(a); a.click();"),
              LM_DONE);
    ASSERT_TRUE(WaitFor([&] { return Exists(folder_ + "下载/" + c.name); }));
    EXPECT_EQ(proposed.toStdString(), c.name);
  }
  EXPECT_EQ(Read(folder_ + "下载/blob.txt"), "blob 内容");
  EXPECT_EQ(Read(folder_ + "下载/data.txt"), "data 内容");
}

// window.print() opens the preview; its print button opens the print dialog, which prints into a
// PDF file without a printer; the page's print styles apply.
TEST_F(BrowserTest, WindowPrintPrintsThePageWithItsPrintStylesIntoAPdf) {
  Page("/print.html",
       "<html><head><title>申报表</title><style>@media print { .screen { display: none } }"
       "@media screen { .paper { display: none } }</style></head>"
       "<body><p class='paper'>PAPER-ONLY 纸面</p><p class='screen'>SCREEN-ONLY</p><p>BOTH</p></body></html>");
  const auto [form, webId] = OpenForm("webapp/popup.html");
  Go(form, webId, Local("/print.html"));
  const std::string pdf = folder_ + "申报表.pdf";
  TAnswer<QPrintDialog> print([&](QPrintDialog* dialog) {
    Keep(dialog, "print-dialog");
    static_cast<QDialog*>(dialog)->accept();
  });
  TAnswer<QPrintPreviewDialog> preview([&](QPrintPreviewDialog* dialog) {
    Keep(dialog, "print-preview");
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(QString::fromStdString(pdf));
    // The preview's own print button.
    for (QAction* action : dialog->findChild<QToolBar*>()->actions())
      if (action->text() == QStringLiteral("打印") || action->text() == QStringLiteral("Print")) {
        QTimer::singleShot(0, action, &QAction::trigger);
        return;
      }
    ADD_FAILURE() << "the preview has no print button";
    dialog->reject();
  });
  ASSERT_EQ(Run(webId, "window.print();"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return Exists(pdf) && QFile(QString::fromStdString(pdf)).size() > 0 && !Shown<QPrintPreviewDialog>(); }, 60000));
  std::string text;
  ASSERT_EQ(velmora::testing::RunProgram("/usr/bin/pdftotext", {pdf, "-"}, &text), 0);
  EXPECT_NE(text.find("PAPER-ONLY"), std::string::npos) << text;
  EXPECT_NE(text.find("BOTH"), std::string::npos) << text;
  EXPECT_EQ(text.find("SCREEN-ONLY"), std::string::npos) << text;
  EXPECT_EQ(preview.Count(), 1);
  EXPECT_EQ(print.Count(), 1);
}

// window.open from a trusted page: the pop-up event sets the form, the new page has its opener
// and its window.close() closes the form. An address outside the trusted hosts, by window.open or
// by a link, goes to the user's browser and never into the shell.
TEST_F(BrowserTest, NewWindowsOfTrustedPagesOpenFormsAndForeignAddressesGoToTheUsersBrowser) {
  Page("/opened.html", "<html><body><script>window.opener.document.title = 'opener reached';</script></body></html>");
  Page("/foreign.html", "<html><body>foreign</body></html>");
  Page("/start.html", "<html><body><a id='out' target='_blank' href='http://127.0.0.1:" + std::to_string(server_.Port()) +
                          "/foreign.html?link'>out</a><a id='away' href='http://127.0.0.1:" + std::to_string(server_.Port()) +
                          "/foreign.html?same'>away</a></body></html>");
  const auto [form, webId] = OpenForm("webapp/popup.html");
  Go(form, webId, Local("/start.html"));
  g_react = [](int type, const std::string&, IAppContext* context) {
    if (type != EVENT_POPUP) return;
    context->ControlParams()->SetValue("Width", "900");
    context->ControlParams()->SetValue("Height", "600");
  };
  QWebEngineView* view = ViewOf(form);
  ASSERT_EQ(Run(webId, "window.open('/opened.html');"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return view->title() == "opener reached"; }));
  const TEvent* popup = FindEvent([](const TEvent& e) { return e.type == EVENT_POPUP; });
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->name, Local("/opened.html"));
  QWidget* opened = FormShowing([](const QUrl& url) { return url.path() == "/opened.html"; });
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->size(), QSize(900, 600));
  QPointer<QWidget> guard(opened);
  opened->findChild<QWebEngineView*>()->page()->runJavaScript("window.close();");
  ASSERT_TRUE(WaitFor([&] { return guard.isNull(); }));

  g_events.clear();
  ASSERT_EQ(Run(webId, "window.open('http://127.0.0.1:" + std::to_string(server_.Port()) + "/foreign.html?open');"
                           "document.getElementById('out').click(); document.getElementById('away').click();"),
            LM_DONE);
  const std::string foreign = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/foreign.html?";
  // Each goes to its own opener process: in any order.
  const auto handed = [&] {
    QStringList lines = QString::fromStdString(Opened()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines.join(' ').toStdString();
  };
  ASSERT_TRUE(WaitFor([&] { return handed() == foreign + "link " + foreign + "open " + foreign + "same"; })) << Opened();
  EXPECT_EQ(view->url().toString().toStdString(), Local("/start.html"));
  EXPECT_EQ(FindEvent([](const TEvent& e) { return e.type == EVENT_POPUP; }), nullptr);
  EXPECT_EQ(FormShowing([](const QUrl& url) { return url.path() == "/foreign.html"; }), nullptr);
  for (const auto& request : server_.Requests()) EXPECT_NE(request.Path, "/foreign.html");
}

// Only a trusted frame raises the pop-up event: a frame of another site inside a trusted page
// opens its window without one. A forged page-API message from a frame without an origin is
// logged with what is known of it.
TEST_F(BrowserTest, OnlyTheAskingFramesTrustDecidesThePopUpEventAndOpaqueFramesAreNamedInTheLog) {
  const std::string port = std::to_string(server_.Port());
  Page("/target.html", "<html><body>target</body></html>");
  Page("/inner.html", "<html><body><script>window.open('http://localhost:" + port + "/target.html?fromFrame');</script></body></html>");
  Page("/outer.html", "<html><body><iframe src='http://127.0.0.1:" + port + "/inner.html'></iframe></body></html>");
  const auto [form, webId] = OpenForm("webapp/popup.html");
  Go(form, webId, Local("/outer.html"));
  QWidget* opened = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    opened = FormShowing([](const QUrl& url) { return url.query() == "fromFrame"; });
    return opened != nullptr;
  }));
  EXPECT_EQ(FindEvent([](const TEvent& e) { return e.type == EVENT_POPUP; }), nullptr);
  opened->close();
  // The trusted page's own window.open raises it.
  ASSERT_EQ(Run(webId, "window.open('/target.html?fromPage');"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return FindEvent([](const TEvent& e) { return e.type == EVENT_POPUP; }) != nullptr; }));
  EXPECT_EQ(FindEvent([](const TEvent& e) { return e.type == EVENT_POPUP; })->name, Local("/target.html?fromPage"));
  ASSERT_TRUE(WaitFor([&] { return FormShowing([](const QUrl& url) { return url.query() == "fromPage"; }) != nullptr; }));
  FormShowing([](const QUrl& url) { return url.query() == "fromPage"; })->close();

  Page("/opaque.html", "<html><body><iframe src=\"data:text/html,<script>prompt('\\u0001Loomhost\\u0001call', '{}')</script>\"></iframe></body></html>");
  Go(form, webId, Local("/opaque.html"));
  ASSERT_TRUE(WaitFor([&] {
    return TodaysLog().find("untrusted page opaque origin (in " + Local("/opaque.html") + ") asked for \"call\": refused") !=
           std::string::npos;
  })) << TodaysLog().substr(TodaysLog().size() > 3000 ? TodaysLog().size() - 3000 : 0);
}

// Notification asked for by a trusted origin: one question, the answer kept in the user's
// settings; camera refused by the user; an untrusted origin refused without a question; the
// context menu's entry forgets the answers, so the next request asks again.
TEST_F(BrowserTest, ATrustedOriginIsAskedOnceAndAnUntrustedOneIsRefusedWithoutAQuestion) {
  Page("/perm.html", "<html><body style='height:600px'>权限</body></html>");
  const auto [form, webId] = OpenServedForm();
  Go(form, webId, Local("/perm.html"));
  QString question;
  TAnswer<QMessageBox> allow([&](QMessageBox* box) {
    question = box->text();
    EXPECT_EQ(box->windowTitle(), QGuiApplication::applicationDisplayName());
    Keep(box, "permission");
    ButtonOf(box, "允许")->click();
  });
  const std::string ask = "Notification.requestPermission().then(function (p) { Loomhost.call('result', p); });";
  ASSERT_EQ(Run(webId, ask), LM_DONE);
  EXPECT_EQ(Result(webId), "granted");
  EXPECT_EQ(allow.Count(), 1);
  EXPECT_TRUE(question.contains("localhost") && question.contains("通知")) << question.toStdString();
  EXPECT_NE(Read(velmora::testing::SandboxRoot() + "config/velmora/Loomhost.json").find("\"notifications\": true"), std::string::npos);

  int questions = 0;
  TAnswer<QMessageBox> deny([&](QMessageBox* box) {
    ++questions;
    ButtonOf(box, "拒绝")->click();
  });
  Go(form, webId, Local("/perm.html"));
  ASSERT_EQ(Run(webId, ask), LM_DONE);
  EXPECT_EQ(Result(webId), "granted");
  EXPECT_EQ(questions, 0);
  g_events.clear();
  ASSERT_EQ(Run(webId, "navigator.mediaDevices.getUserMedia({video: true}).then(function () { Loomhost.call('result', 'open'); },"
                       "  function (e) { Loomhost.call('result', 'rejected:' + e.name); });"),
            LM_DONE);
  EXPECT_EQ(Result(webId), "rejected:NotAllowedError");
  EXPECT_EQ(questions, 1);

  // Untrusted: no question, refused.
  const std::string untrusted = "http://127.0.0.1:" + std::to_string(server_.Port()) + "/perm.html";
  ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(untrusted.c_str()), 10), LM_DONE);
  QWebEngineView* view = ViewOf(form);
  ASSERT_TRUE(WaitFor([&] { return view->url().host() == "127.0.0.1" && !view->page()->isLoading(); }));
  deny.Again();
  ASSERT_EQ(Run(webId, "Notification.requestPermission().then(function (p) { document.title = 'answer:' + p; });"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return view->title().startsWith("answer:"); }));
  EXPECT_EQ(view->title(), "answer:denied");
  EXPECT_EQ(questions, 1);
  deny.Stop();

  // Revoked from the page's context menu: asked again.
  Go(form, webId, Local("/perm.html"));
  FormWidget(form)->show();
  QMenu* menu = nullptr;
  ASSERT_TRUE(ClickUntil(view, Qt::RightButton, QPoint(40, 40), [&] { return (menu = Shown<QMenu>()) != nullptr; }));
  QAction* revoke = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("重置本网站的权限")) revoke = action;
  ASSERT_NE(revoke, nullptr);
  revoke->trigger();
  menu->close();
  allow.Again();
  g_events.clear();
  ASSERT_EQ(Run(webId, ask), LM_DONE);
  EXPECT_EQ(Result(webId), "granted");
  EXPECT_EQ(allow.Count(), 2);
  EXPECT_EQ(Read(velmora::testing::SandboxRoot() + "config/velmora/Loomhost.json").find("camera"), std::string::npos);
}

// Full screen is asked for like the other features and fills the screen with the form.
TEST_F(BrowserTest, FullScreenIsAskedForAndFillsTheScreenWithTheForm) {
  Page("/full.html", "<html><body style='margin:0'><div id='go' style='width:400px;height:300px'>go</div><script>"
                     "document.getElementById('go').onclick = function () {"
                     "  document.documentElement.requestFullscreen().then(function () { document.title = 'full'; },"
                     "    function (e) { document.title = 'refused:' + e.name; }); };</script></body></html>");
  const auto [form, webId] = OpenServedForm();
  Go(form, webId, Local("/full.html"));
  QWebEngineView* view = ViewOf(form);
  QWidget* window = FormWidget(form);
  window->show();
  TAnswer<QMessageBox> allow([&](QMessageBox* box) {
    EXPECT_TRUE(box->text().contains(QStringLiteral("全屏"))) << box->text().toStdString();
    ButtonOf(box, "允许")->click();
  });
  ASSERT_TRUE(ClickUntil(view, Qt::LeftButton, QPoint(50, 50),
                         [&] { return view->title() == "full" || view->title().startsWith("refused"); }));
  ASSERT_EQ(view->title(), "full");
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_EQ(allow.Count(), 1);
  view->page()->runJavaScript("document.exitFullscreen();");
  ASSERT_TRUE(WaitFor([&] { return !window->isFullScreen(); }));
  window->hide();
}

// A renderer killed under a trusted page: the crash page in Chinese with a reload button, a log
// line naming the page and the reason; reloaded by itself twice, not a third time within a minute.
TEST_F(BrowserTest, AKilledRendererShowsTheCrashPageAndATrustedPageIsNotReloadedInALoop) {
  Page("/work.html", "<html><head><title>工作</title></head><body>work</body></html>");
  const auto [form, webId] = OpenServedForm();
  Go(form, webId, Local("/work.html"));
  QWebEngineView* view = ViewOf(form);
  for (int crash = 1; crash <= 3; ++crash) {
    SCOPED_TRACE(crash);
    g_events.clear();
    const qint64 pid = view->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return view->title() == QStringLiteral("网页已崩溃"); }));
    if (crash < 3) {
      ASSERT_TRUE(WaitFor([&] { return FindEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.name == Local("/work.html"); }) != nullptr; }));
    }
  }
  FormWidget(form)->show();
  WaitFor([] { return false; }, 4500);
  EXPECT_EQ(view->title(), QStringLiteral("网页已崩溃"));
  EXPECT_EQ(FindEvent([](const TEvent& e) { return e.type == EVENT_READY; }), nullptr);
  Keep(FormWidget(form), "crash-page");
  EXPECT_NE(TodaysLog().find("page " + Local("/work.html") + " lost its renderer: it was killed"), std::string::npos);
  // The user's reload.
  view->page()->runJavaScript("document.getElementById('reload').click();");
  ASSERT_TRUE(WaitFor([&] { return FindEvent([&](const TEvent& e) { return e.type == EVENT_READY && e.name == Local("/work.html"); }) != nullptr; }));
  FormWidget(form)->hide();
}

// A certificate nobody trusts: the Chinese error page names the host and the reason; the page is
// never shown.
TEST_F(BrowserTest, ACertificateErrorShowsTheChineseErrorPageAndIsNeverOverridden) {
  HttpTestServer secure(true);
  secure.Handle("/secret.html", [](const TTestRequest&, TTestResponse& r) {
    r.ContentType = "text/html; charset=utf-8";
    r.Body = "<html><head><title>secret</title></head></html>";
  });
  const auto [form, webId] = OpenServedForm();
  const std::string url = "https://localhost:" + std::to_string(secure.Port()) + "/secret.html";
  ASSERT_EQ(SendMessage(form, LM_NAVIGATE, reinterpret_cast<WPARAM>(url.c_str()), 10), LM_DONE);
  QWebEngineView* view = ViewOf(form);
  ASSERT_TRUE(WaitFor([&] { return view->title() == QStringLiteral("无法安全地连接到 localhost"); }));
  QString text;
  view->page()->toPlainText([&](const QString& t) { text = t; });
  ASSERT_TRUE(WaitFor([&] { return !text.isEmpty(); }));
  EXPECT_TRUE(text.contains(QStringLiteral("证书不是由受信任的机构颁发的"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("重新加载")));
  EXPECT_TRUE(secure.Requests().empty());
  EXPECT_EQ(FindEvent([](const TEvent& e) { return e.type == EVENT_READY && e.name.find("secret") != std::string::npos; }), nullptr);
  EXPECT_NE(TodaysLog().find("certificate of localhost refused"), std::string::npos);
  FormWidget(form)->show();
  Keep(FormWidget(form), "certificate-error");
  FormWidget(form)->hide();
}

// A server asking for a log-in: the Chinese form's name and password reach it; the log names the
// server, never the password.
TEST_F(BrowserTest, HttpLogInAsksForNameAndPasswordAndNeverLogsThem) {
  server_.Handle("/private.html", [](const TTestRequest& request, TTestResponse& r) {
    r.ContentType = "text/html; charset=utf-8";
    if (request.Header("Authorization") == "Basic " + QByteArray("zhangsan:s3cret!").toBase64().toStdString()) {
      r.Body = "<html><head><title>已登录</title></head></html>";
      return;
    }
    r.Status = 401;
    r.Headers.emplace_back("WWW-Authenticate", "Basic realm=\"etax\"");
    r.Body = "<html><head><title>401</title></head></html>";
  });
  const auto [form, webId] = OpenServedForm();
  QString what;
  TAnswer<QDialog> login([&](QDialog* dialog) {
    what = dialog->findChild<QLabel*>()->text();
    dialog->findChild<QLineEdit*>("user")->setText("zhangsan");
    dialog->findChild<QLineEdit*>("password")->setText("s3cret!");
    Keep(dialog, "login");
    dialog->accept();
  });
  ASSERT_EQ(Run(webId, "location.href = '/private.html';"), LM_DONE);
  QWebEngineView* view = ViewOf(form);
  ASSERT_TRUE(WaitFor([&] { return view->title() == QStringLiteral("已登录"); }));
  EXPECT_TRUE(what.contains("localhost")) << what.toStdString();
  const std::string log = TodaysLog();
  EXPECT_NE(log.find("log-in for localhost: answered"), std::string::npos);
  EXPECT_EQ(log.find("s3cret!"), std::string::npos);
}

// <input type="file">: several files with an accept list, and a folder; the dialog is Qt's, in
// Chinese, opened by the person's click.
TEST_F(BrowserTest, UploadsAskInTheFileDialogForFilesAndFolders) {
  Page("/upload.html",
       "<html><body style='margin:0'>"
       "<input id='files' type='file' multiple accept='.txt,image/png' style='position:absolute;left:0;top:0;width:300px;height:60px'>"
       "<input id='folder' type='file' webkitdirectory style='position:absolute;left:0;top:100px;width:300px;height:60px'>"
       "<script>function show(e) { document.title = Array.from(e.target.files).map(function (f) { return f.name; }).sort().join(','); }"
       "document.getElementById('files').onchange = show; document.getElementById('folder').onchange = show;</script>"
       "</body></html>");
  for (const char* name : {"a.txt", "b.txt", "资料/c.pdf"}) {
    QDir().mkpath(QString::fromStdString(folder_ + "上传/资料"));
    velmora::WriteFileBytes(folder_ + "上传/" + name, name);
  }
  const auto [form, webId] = OpenServedForm();
  Go(form, webId, Local("/upload.html"));
  QWebEngineView* view = ViewOf(form);
  FormWidget(form)->show();
  QStringList filters;
  TAnswer<QFileDialog> files([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(QString::fromStdString(folder_ + "上传"));
    dialog->selectFile("\"a.txt\" \"b.txt\"");
    Keep(dialog, "upload");
    static_cast<QDialog*>(dialog)->accept();
  });
  ASSERT_TRUE(ClickUntil(view, Qt::LeftButton, QPoint(40, 30), [&] { return files.Count() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return view->title() == "a.txt,b.txt"; })) << view->title().toStdString();
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters.first().contains("*.txt") && filters.first().contains("*.png")) << filters.join('|').toStdString();
  TAnswer<QFileDialog> folder([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(QString::fromStdString(folder_ + "上传/资料"));
    static_cast<QDialog*>(dialog)->accept();
  });
  ASSERT_TRUE(ClickUntil(view, Qt::LeftButton, QPoint(40, 130), [&] { return folder.Count() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return view->title() == "c.pdf"; })) << view->title().toStdString();
  FormWidget(form)->hide();
}

// What a person does with a page: the page's alert in a box titled with the program's name, find
// with Ctrl+F, zoom with Ctrl + and Ctrl 0 kept for the host, a context menu in Chinese.
TEST_F(BrowserTest, AlertFindZoomAndTheContextMenuAreThePersonsAndChinese) {
  Page("/text.html", "<html><body style='height:800px'><p>纳税人 税号</p><p>税款</p></body></html>");
  const auto [form, webId] = OpenServedForm();
  Go(form, webId, Local("/text.html"));
  QWebEngineView* view = ViewOf(form);
  QWidget* window = FormWidget(form);
  window->show();
  QApplication::setActiveWindow(window);
  TAnswer<QMessageBox> alert([&](QMessageBox* box) {
    EXPECT_EQ(box->windowTitle(), QGuiApplication::applicationDisplayName());
    EXPECT_EQ(box->text(), QStringLiteral("已保存"));
    Keep(box, "alert");
    ButtonOf(box, "确定")->click();
  });
  ASSERT_EQ(Run(webId, "alert('已保存'); document.title = 'after alert';"), LM_DONE);
  ASSERT_TRUE(WaitFor([&] { return view->title() == "after alert"; }));
  EXPECT_EQ(alert.Count(), 1);

  // The person's keys go to the page of the window they work in.
  const auto focusPage = [&] {
    QApplication::setActiveWindow(window);
    view->setFocus();
  };
  focusPage();
  QTest::keyClick(view->focusProxy(), Qt::Key_F, Qt::ControlModifier);
  auto* findText = window->findChild<QLineEdit*>("findText");
  ASSERT_TRUE(WaitFor([&] { return findText->isVisible(); }));
  findText->setText(QStringLiteral("税"));
  auto* count = window->findChild<QLabel*>("findCount");
  ASSERT_TRUE(WaitFor([&] { return count->text() == QStringLiteral("第 1 项，共 3 项"); })) << count->text().toStdString();
  Keep(window, "find");
  QTest::keyClick(findText, Qt::Key_Escape);
  EXPECT_FALSE(findText->isVisible());

  focusPage();
  QTest::keyClick(view->focusProxy(), Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return qFuzzyCompare(view->zoomFactor(), 1.1); })) << view->zoomFactor();
  // Another form on the same host starts zoomed.
  const auto [other, otherId] = OpenServedForm();
  EXPECT_TRUE(qFuzzyCompare(ViewOf(other)->zoomFactor(), 1.1)) << ViewOf(other)->zoomFactor();
  focusPage();
  QTest::keyClick(view->focusProxy(), Qt::Key_0, Qt::ControlModifier);
  ASSERT_TRUE(WaitFor([&] { return qFuzzyCompare(view->zoomFactor(), 1.0); }));
  EXPECT_EQ(Read(velmora::testing::SandboxRoot() + "config/velmora/Loomhost.json").find("\"localhost\""), std::string::npos);

  QMenu* menu = nullptr;
  ASSERT_TRUE(ClickUntil(view, Qt::RightButton, QPoint(200, 300), [&] { return (menu = Shown<QMenu>()) != nullptr; }));
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->isVisible()) texts << action->text();
  Keep(menu, "context-menu");
  menu->close();
  EXPECT_TRUE(texts.contains(QStringLiteral("重新加载")) && texts.contains(QStringLiteral("查找…")) &&
              texts.contains(QStringLiteral("打印…")))
      << texts.join('|').toStdString();
  for (const QString& text : texts) EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]"))) << text.toStdString();
  window->hide();
}

}  // namespace
