/*
 * Refreshes the tool archive in the background. Start moves a refresh into shared ownership and
 * hands Execute to a background task. Execute asks the server for the archive's length with HEAD
 * and downloads only when that length differs from the local file's size. Verified then checks the
 * download's Ed25519 signature; a verified download is extracted into the archive's folder and
 * copied over the archive. Once the local archive is known to exist, the temporary download is
 * deleted on every exit from Execute.
 */
#include "AsynDownLoadFile.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "BackgroundTasks.h"
#include "Clock.h"
#include "Ed25519Signature.h"
#include "HttpClientImpl.h"
#include "Paths.h"
#include "SevenZipArchive.h"

namespace velmora::shell {

std::string ToolArchiveUrl(const std::string& downloadHost) {
  return "http://" + downloadHost + "/install/092801GD010000/gdzqb2dzb.7z";
}

void TAsynDownLoadFile::Start(TAsynDownLoadFile refresh) {
  // The shared copy keeps the refresh alive for the task after the caller's value is gone.
  auto shared = std::make_shared<TAsynDownLoadFile>(std::move(refresh));
  RunInBackground("工具包更新 " + shared->url_, [shared] { shared->Execute(); });
}

bool TAsynDownLoadFile::Verified(const std::string& download) const {
  // Without a key no signature can pass, so nothing downloaded is ever taken.
  if (publicKey_.empty()) return false;
  TMemoryStream signature;
  if (!SharedHttpClient()->Clone()->Get(url_ + ".sig", nullptr, nullptr, signature)) return false;
  return VerifyEd25519(publicKey_, ReadFileBytes(download), signature.DataString());
}

void TAsynDownLoadFile::Execute() {
  try {
    IHttpClientPtr client = SharedHttpClient()->Clone();
    TURLParts parts;
    if (!client->CrackUrl(url_, parts)) return;
    const std::string folder = ExtractFilePath(FFile);
    std::string download;
    // The tick count names the file; waiting 1 ms until an unused name turns up keeps an existing
    // temporary file from being reused.
    while (FileExists(download = folder + "TMP_dzqb2dzb_" + std::to_string(GetTickCount()) + ".7z")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!FileExists(FFile)) return;
    struct TRemoveDownload {  // in every case, side files included
      IHttpClient& client;
      const std::string& file;
      ~TRemoveDownload() { client.DeleteDownloadFile(file); }
    } removeDownload{*client, download};
    IHttpHeaderPtr answer = NewHttpHeader();
    std::string body;
    client->Request("HEAD", url_, nullptr, answer.get(), "", body);
    // A missing Content-Length reads as 0, which equals only an empty local archive.
    const int64_t length = std::atoll(answer->GetItem("Content-Length").c_str());
    if (length == static_cast<int64_t>(std::filesystem::file_size(FFile))) return;

    if (client->DownloadFile(url_, download, nullptr, nullptr, nullptr) == 0) {
      if (Verified(download)) {
        const std::string list = folder + "gdzqb2dzb.txt";
        // The old list is deleted first, so its presence after extraction shows the new archive
        // carried one; only then is the archive replaced.
        std::remove(list.c_str());
        auto reader = CreateArchiveReader(CLSID_CFormat7z, ExtractFilePath(ExcludeTrailingPathDelimiter(folder)),
                                          SevenZipLookup::Shell);
        reader->OpenArchiveFile(download);
        reader->ExtractAllToFolder(folder);
        if (FileExists(list)) std::filesystem::copy_file(download, FFile, std::filesystem::copy_options::overwrite_existing);
      } else {
        trace_("异步异常：工具包签名校验未通过 " + url_);
      }
    }
  } catch (const std::exception& e) {
    trace_(std::string("异步异常：") + e.what());
  }
}

}  // namespace velmora::shell
