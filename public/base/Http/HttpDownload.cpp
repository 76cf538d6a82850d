// The download side of THttpClient: one file into "<target>.tmp", resumable through the state file
// "<target>.sdc", renamed to the target when complete.
#include "Clock.h"
#include "DownloadFlush.h"
#include "DownloadTexts.h"
#include "FileStream.h"
#include "HttpClientImpl.h"
#include "HttpTransport.h"
#include "Paths.h"
#include "ProfileFile.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Leaves a download with a failure text.
struct TDownloadFailure {
  // Carried up to Run, which reports it with dsError; Notify also copies it into C.FLastError, but
  // only when a handler is set.
  std::string Text;
};

// Throwing rather than returning lets a failure leave from any depth, the transport hooks
// included. Guarded holds it there and Transfer rethrows it, so it reaches Run's first catch with
// its text.
[[noreturn]] void Fail(std::string text) { throw TDownloadFailure{std::move(text)}; }

// Returns 0 when the time cannot be read, the same value FLastModified uses for "unknown". The
// time is cut to whole seconds so it can be compared with the server's Last-Modified second for
// second.
std::time_t LastWriteTime(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return 0;
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t)));
}

// Errors are ignored. Finish uses this to stamp the temporary file with the server time, so that a
// later UpToDate check sees equal times.
void SetLastWriteTime(const std::string& path, std::time_t t) {
  std::error_code ec;
  fs::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)), ec);
}

// -1 on any error, which never equals a content length, since FContentLen is clamped at 0 or
// above.
int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// A missing file and any other failure are both ignored.
void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The server's Last-Modified time as the state file keeps it; empty when unknown.
std::string StateTime(std::time_t t) {
  // Splits the time on the system clock into date and time fields. For example, t = 90061 gives
  // 1970-01-02 and 01:01:01. CheckResume compares the stored text with a fresh call, so both sides
  // must come from this function.
  if (t <= 0) return {};
  using namespace std::chrono;
  auto tp = system_clock::from_time_t(t);
  auto day = floor<days>(tp);
  year_month_day ymd(day);
  hh_mm_ss hms(floor<seconds>(tp - day));
  LocalDateTime dt{int(ymd.year()),
                   int(unsigned(ymd.month())),
                   int(unsigned(ymd.day())),
                   int(hms.hours().count()),
                   int(hms.minutes().count()),
                   int(hms.seconds().count()),
                   0};
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", dt);
}

}  // namespace

// Holds one download attempt from start to finish. Run is its only entry, and each attempt builds
// a new job, so no state carries over except what the client and the state file keep.
class TDownloadJob {
public:
  // FOnNotify is held by reference, so the caller's handler must outlive the job. DownloadFile
  // keeps it alive for the whole call.
  TDownloadJob(THttpClient& client, const std::string& url, const std::string& fileName,
               const TDownloadNotifyEvent& onNotify, void* param, const IHttpHeader* headers)
      : C(client), FUrl(url), FOnNotify(onNotify), FParam(param), FHeaders(headers) {
    SetFileName(fileName);
  }

  // Result and whether the download is to be repeated.
  int32_t Run(bool& repeat) {
    // Failures from Fail keep FRepeat as it stands. Any other exception clears it, so an
    // unexpected error never triggers a repeat.
    try {
      Steps();
    } catch (const TDownloadFailure& failure) {
      FResult = -1;
      NotifyQuietly(dsError, failure.Text);
    } catch (const std::exception& e) {
      FResult = -1;
      FRepeat = false;
      // For installers the text is stored even without a handler, since Notify sets FLastError
      // only when a handler exists.
      if (C.FFlavour == hfInstaller) C.FLastError = e.what();
      NotifyQuietly(C.FFlavour == hfShell ? dsError : dsException, e.what());
    }
    // Finish runs on success, abort and failure alike: it flushes, closes, renames, and cleans up.
    Finish();
    repeat = FRepeat;
    return FResult;
  }

private:
  // Keeps the target, the .tmp and the .sdc paths in step. It is called again after the resume
  // handler, which may have renamed the target.
  void SetFileName(const std::string& fileName) {
    FFile = fileName;
    FTmp = C.GetTempDownloadFile(fileName);
    FSdc = C.GetDownloadConfigFile(fileName);
  }

  bool Shell() const { return C.FFlavour == hfShell; }

  // True when the handler asks to abort.
  bool Notify(TFileTranState state, const std::string& text = {}) {
    // Without a handler nothing is recorded, C.FLastError included, and nothing can abort.
    if (!FOnNotify) return false;
    if (state == dsError || state == dsException) C.FLastError = text;
    THttpDownloadInfo info;
    info.URL = FUrl;
    info.State = state;
    // Bytes kept from an earlier run count as done, so after a resume the progress starts at the
    // resume point and not at zero.
    info.WorkCount = FOffset + FReceived;
    info.Count = FContentLen;
    if (Shell()) info.CountStr = http::SizeText(FContentLen);
    info.Param = FParam;
    info.StatusText = text;
    info.LeftTime = FLeftTime;
    info.LeftTimeStr = http::TimeText(FLeftTime);
    info.Speed = FSpeed;
    info.SpeedStr = http::SizeText(FSpeed) + "/s";
    info.NoUpdate = FNoUpdate;
    info.Result = FResult;
    bool abort = false;
    FOnNotify(info, abort);
    return abort;
  }

  // Used on error paths and in Finish, where an exception from the handler must not escape Run.
  void NotifyQuietly(TFileTranState state, const std::string& text = {}) {
    try {
      Notify(state, text);
    } catch (...) {  // a handler failing on a report changes nothing more
    }
  }

  // Finish stamps the file with the server's Last-Modified before renaming it, so a finished
  // earlier download matches here on both size and time.
  bool UpToDate() const {
    return FileExists(FFile) && FileSize(FFile) == FContentLen &&
           LastWriteTime(FFile) == FLastModified;
  }

  std::unique_ptr<http::TTransportRequest> MakeRequest(const std::string& method,
                                                       int64_t resumeFrom) {
    // resumeFrom goes to the client's header builder. HEAD always passes 0.
    http::TRequestSetup setup =
        C.RequestSetup(FConnection, method, C.RequestHeaders(RequestHeaders(), resumeFrom));
    setup.BufferSize = C.FDownloadBufferSize;
    // TTransportRequest throws runtime_error when the library or its handle cannot be set up; this
    // turns that into a download failure. Fail does not return, so no value is needed after it.
    try {
      return std::make_unique<http::TTransportRequest>(setup);
    } catch (const std::runtime_error& e) {
      Fail(std::string("打开一个Internet连接失败:") + e.what());
    }
  }

  const IHttpHeader* RequestHeaders() const {
    // Headers returned by the resume handler take precedence over the caller's headers.
    return FHandlerHeaders ? FHandlerHeaders.get() : FHeaders;
  }

  void Steps() {
    if (FFile.empty()) Fail("下载保存路径为空！");
    // Creates the folder of the temporary file before anything else, so it can be opened later.
    ForceDirectories(ExtractFilePath(FTmp));
    bool abort = Notify(dsBefore);
    std::string error;
    // The connection is made before the abort answer from dsBefore is checked, so a failed connect
    // is reported even when the handler asked to stop. An abort at this point leaves FResult at
    // -1.
    if (!C.CreateInternetConnect(FUrl, FConnection, error)) Fail(error);
    if (abort) return;
    if (C.FResumeBrokenTransfer) {
      if (!CheckResume()) return;
    } else {
      // Without resume, an old state file is removed so that a later resuming run cannot trust it.
      RemoveQuietly(FSdc);
    }
    Transfer();
  }

  // The HEAD answer decides whether the file is up to date, too large, or partly here already.
  // False when nothing needs to be fetched.
  bool CheckResume() {
    // The hooks accept everything. Only the headers of this answer are used.
    auto head = MakeRequest("HEAD", 0);
    auto sent = C.SendRequest(
        *head, C.FDownloadRequestTimes, FConnection, [] { return true; },
        [](const char*, size_t) { return true; });
    if (sent != THttpClient::srOk)
      Fail(head->Error().Code ? "获取下载包信息失败:" + head->Error().Text : "获取下载包信息失败!");
    // An unknown length (-1) becomes 0. From here on, 0 means unknown: it disables the resume
    // check and the size check in EndOfTransfer.
    FContentLen = std::max<int64_t>(head->ContentLength(), 0);
    FLastModified = head->LastModified();
    if (FContentLen > C.FMaxDownloadSize) Fail("超过下载文件大小限制！");
    // Done returns false, so Steps skips the transfer and the result is 0.
    if (UpToDate()) return Done(false);

    int64_t start = 0;
    bool needResume = false;
    bool handled = false;
    if (C.FOnResumeBrokenTransfer) {
      std::string target = FConnection.Target;
      std::string fileName = FFile;
      // The handler gets a copy of the caller's headers, made through their text form, so its
      // edits never touch the caller's object.
      auto header = std::make_shared<THttpHeader>();
      if (FHeaders) header->FromString(FHeaders->ToString());
      IHttpHeaderPtr headerRef = header;
      // The handler may change the target, file name, headers, start, length and needResume. When
      // it sets handled, its start and needResume are used as they are, and the state file is not
      // consulted.
      C.FOnResumeBrokenTransfer(C, target, fileName, FParam, "GET", headerRef, start, FContentLen,
                                needResume, handled);
      SetFileName(fileName);
      FHandlerHeaders = headerRef;
      if (handled) FConnection.Target = target;
    }

    // Resumes only if the state file recorded the same length and the same Last-Modified text, or
    // if the server sent no time. Example: ContentLen "1000" is stored, HEAD says 1000 and the
    // .tmp has 400 bytes, so the download resumes at 400.
    if (!handled && FContentLen != 0 && FileExists(FTmp)) {
      ProfileFile state(FSdc);
      bool resumable =
          FileExists(FSdc) &&
          state.ReadString("server", "ContentLen", "0") == std::to_string(FContentLen) &&
          (FLastModified == 0 ||
           state.ReadString("server", "LastModified") == StateTime(FLastModified));
      needResume = false;
      if (resumable) {
        int64_t offset = FileSize(FTmp);
        // The shell flavour trusts only bytes recorded as flushed. With a .tmp of 400 bytes and
        // downloadedSize 256, the resume starts at 256.
        if (Shell())
          offset = std::min<int64_t>(
              offset, std::strtoll(state.ReadString("download", "downloadedSize", "0").c_str(),
                                   nullptr, 10));
        // The temporary file is already whole. Done(true) lets Finish rename it without fetching
        // anything.
        if (offset == FContentLen) {
          FOffset = offset;
          return Done(true);
        }
        // A .tmp longer than the server's length leaves needResume false. The file is then removed
        // below and the download starts from 0.
        needResume = offset < FContentLen;
        start = offset;
      }
    }

    FResume = needResume;
    FOffset = needResume ? start : 0;
    // A record left by an earlier transfer must not outlive the bytes it named.
    ProfileFile(FSdc).Update([&](ProfileText& state) {
      state.Set("server", "ContentLen", std::to_string(FContentLen));
      state.Set("server", "LastModified", StateTime(FLastModified));
      if (Shell()) state.Set("download", "downloadedSize", std::to_string(FOffset));
    });
    // Starts from an empty file, so the CreateNew open in OnResponse begins fresh.
    if (!FResume) RemoveQuietly(FTmp);
    return true;
  }

  // Nothing to fetch: the target is up to date, or the temporary file already whole.
  bool Done(bool temporaryComplete) {
    // Reported to the handler in later notifications and in the final dsComplete.
    FNoUpdate = true;
    FResult = 0;
    FTmpCompleted = temporaryComplete;
    return false;
  }

  void Transfer() {
    // Every hook runs inside Guarded, so an exception never passes through the transport library.
    auto request = MakeRequest("GET", FResume ? FOffset : 0);
    auto onResponse = [&] { return Guarded([&] { return OnResponse(*request); }); };
    auto onData = [&](const char* data, size_t size) {
      return Guarded([&] { return OnData(data, size); });
    };
    switch (C.SendRequest(*request, C.FDownloadRequestTimes, FConnection, onResponse, onData)) {
      case THttpClient::srOk:
        // EndOfTransfer decides whether the bytes received make a whole file.
        return EndOfTransfer();
      case THttpClient::srStopped:
        // A stop without a stored error came from the handler's abort (FResult 1) or from an
        // up-to-date target (FResult 0). Either way it ends quietly.
        if (FHookError) std::rethrow_exception(FHookError);
        return;
      case THttpClient::srFailed:
        Fail(C.FDownloadRequestTimes ? C.FLastError : std::string("发送下载请求失败!"));
      case THttpClient::srReadFailed: {
        const http::TSysError& e = request->Error();
        // The shell flavour adds the system error code to the text.
        Fail(Shell() ? "从网络读取文件失败[" + std::to_string(e.Code) + "]:" + e.Text
                     : "从网络读取文件失败:" + e.Text);
      }
    }
  }

  // Hooks run inside the transport library: nothing may pass through it but a stop.
  template <typename F>
  bool Guarded(F&& hook) {
    // Fail's TDownloadFailure is caught here as well. Transfer rethrows it after srStopped.
    try {
      return hook();
    } catch (...) {
      FHookError = std::current_exception();
      return false;
    }
  }

  // Called once, at the first byte of a success body or after a success with no body.
  bool OnResponse(const http::TTransportRequest& request) {
    std::error_code ec;
    if (FResume) {
      // The answer is being overwritten from byte 0, so the durable record is reset first;
      // otherwise the state would name bytes about to be replaced.
      if (request.Status() == 200) {  // the server ignored the range: all of it comes
        FOffset = 0;
        RecordDurable(0);
      }
      // The file is cut or positioned at FOffset, so bytes past the resume point are dropped.
      // Example: resuming at 400 with an answer of 206 keeps 400 bytes; an answer of 200 keeps 0.
      if (!FOut.Open(FTmp, WritableFile::OpenMode::OpenOrCreate, ec) ||
          !FOut.SetSizeAndPosition(FOffset, ec))
        Fail("创建下载文件失败:" + ec.message());
    } else {
      // Taken from this answer, since no HEAD preceded it, or the HEAD answer is refreshed.
      FContentLen = std::max<int64_t>(request.ContentLength(), 0);
      FLastModified = request.LastModified();
      if (FContentLen > C.FMaxDownloadSize) {
        // Marks the target, the .tmp and the .sdc for removal in Finish.
        FDeleteAll = true;
        Fail("超过下载文件大小限制！");
      }
      // Zero means the length is unknown, so there is nothing to compare. Returning false stops
      // the transfer with the result 0.
      if (FContentLen != 0 && UpToDate()) return Done(false);
      if (Shell() && FileExists(FFile) && !fs::remove(FFile, ec))
        Fail("存在同名文件[" + ExtractFileName(FFile) + "]，删除该文件失败：" + ec.message());
      if (!FOut.Open(FTmp, WritableFile::OpenMode::CreateNew, ec))
        Fail("创建下载文件失败:" + ec.message());
    }
    if (Shell())
      FFlusher = std::make_unique<http::TBatchFlusher>(FOffset, [this](int64_t size) {
        std::error_code flushError;
        if (!FOut.Flush(flushError)) Fail("写文件失败:" + flushError.message());
        RecordDurable(size);
      });
    // Starting the clock here makes the first in-transfer report wait about half a second.
    FLastNotify = TickCount64();
    if (Notify(dsExecuting)) {
      // Abort by the handler: 1 is the result, and returning false stops the transfer.
      FResult = 1;
      return false;
    }
    return true;
  }

  bool OnData(const char* data, size_t size) {
    // Block size is at least 1 so that the loop advances. Example: 40000 bytes with blocks of
    // 16384 become 16384, 16384 and 7232; each block is checked against the limit and may trigger
    // a report.
    size_t block = std::max<size_t>(C.FDownloadBufferSize, 1);
    for (size_t done = 0; done < size; done += block)
      if (!OnBlock(data + done, std::min(block, size - done))) return false;
    return true;
  }

  bool OnBlock(const char* data, size_t size) {
    // Counted as the bytes arrive: a server may send more than its headers said, or no length.
    if (FOffset + FReceived + static_cast<int64_t>(size) > C.FMaxDownloadSize) {
      FDeleteAll = true;
      Fail("超过下载文件大小限制！");
    }
    std::error_code ec;
    FOut.Write(data, size, ec);  // a short write always comes with its error
    if (ec) Fail("写文件失败:" + ec.message());
    FReceived += static_cast<int64_t>(size);
    // The flusher is given the absolute position in the file, not the count for this transfer.
    if (FFlusher) FFlusher->Written(FOffset + FReceived);

    // Speed is measured over windows of at least 1000 ms (the tick unit). Example: 3,000,000 bytes
    // in 1500 ms gives 2,000,000 per second; with 6,000,000 left, the left time is 6,000,000 /
    // 3,000,000 × 1500 = 3000.
    uint64_t now = TickCount64();
    if (!FWindowOpen) {
      FWindowOpen = true;
      FWindowStart = now;
      FWindowBytes = 0;
    }
    FWindowBytes += static_cast<int64_t>(size);
    uint64_t elapsed = now - FWindowStart;
    if (elapsed >= 1000) {
      FSpeed = std::llround(double(FWindowBytes) / double(elapsed) * 1000);
      int64_t left = FContentLen - FOffset - FReceived;
      // -1 when the length is unknown or more has arrived than was announced.
      FLeftTime = FContentLen == 0 || left < 0
                      ? -1
                      : std::llround(double(left) / double(FWindowBytes) * double(elapsed));
      // The next block opens a new window, so the speed follows the latest second rather than the
      // whole download.
      FWindowOpen = false;
    }
    // About two reports a second, whatever the block rate.
    if (now - FLastNotify < 501) return true;
    FLastNotify = now;
    if (Notify(dsExecuting)) {
      FResult = 1;
      return false;
    }
    return true;
  }

  void EndOfTransfer() {
    // Sends a final progress report, then makes the written bytes durable before the size check.
    Notify(dsExecuting);
    if (FFlusher) FFlusher->Finish(FOffset + FReceived);
    std::error_code ec;
    // 0 when OnResponse never opened the file.
    int64_t size = FOut.IsOpen() ? FOut.Size(ec) : 0;
    if (FContentLen == 0 || size == FContentLen) {
      FResult = 0;
      FTmpCompleted = true;
      // No resume is needed any more; Finish renames the .tmp.
      RemoveQuietly(FSdc);
    } else if (!Shell()) {
      Fail("下载文件与服务器上记录的大小不一致，请重试!");
    } else if (size < FContentLen) {
      // The shell flavour repeats a short download once. The counter lives on the client, so the
      // repeat in DownloadFile fails instead of looping. The state file keeps the durable count
      // for the repeat to resume from.
      if (C.FDownloadRetryTimes == 0) {
        C.FDownloadRetryTimes = 1;
        FRepeat = true;
      } else {
        C.FDownloadRetryTimes = 0;
        Fail("下载文件小于服务器上记录的大小，请重试!");
      }
    } else {
      FDeleteAll = true;
      Fail("下载文件大于服务器上记录的大小，请重试!");
    }
  }

  // The state names only bytes a flush has made durable, so a resume never trusts the cache.
  void RecordDurable(int64_t size) {
    // Without resume there is no state file to keep.
    if (C.FResumeBrokenTransfer)
      ProfileFile(FSdc).WriteString("download", "downloadedSize", std::to_string(size));
  }

  // A transfer that stopped early keeps what it wrote for the resume.
  void FlushWhatIsWritten() {
    // Reset after finishing so that the callback, which uses FOut, is not reached after the file
    // closes.
    if (!FFlusher) return;
    try {
      FFlusher->Finish(FOffset + FReceived);
    } catch (...) {  // the download has failed already; the state keeps the last good record
    }
    FFlusher.reset();
  }

  void Finish() {
    FlushWhatIsWritten();
    // Closed before the time stamp and the rename, so both act on a finished file.
    FOut.Close();
    if (FResult == 0 && FTmpCompleted) {
      if (FLastModified > 0) SetLastWriteTime(FTmp, FLastModified);
      std::error_code ec;
      // An existing target is removed before the rename. If either step fails, FResult becomes -1
      // and the .tmp and .sdc stay for a later run.
      if (FileExists(FFile) && !fs::remove(FFile, ec)) {
        FResult = -1;
        NotifyQuietly(dsError, "删除[" + FFile + "]文件失败:" + ec.message());
      } else if (fs::rename(FTmp, FFile, ec); ec) {
        FResult = -1;
        NotifyQuietly(dsError, "重命名[" + FTmp + "]文件失败:" + ec.message());
      } else {
        RemoveQuietly(FSdc);
      }
    }
    // Runs after the rename attempt, so it also removes a target that was just produced.
    if (FDeleteAll) C.DeleteDownloadFile(FFile);
    // dsComplete follows success, abort and failure alike, but not a run that is to be repeated.
    if (!FRepeat) NotifyQuietly(dsComplete);
  }

  // The client's settings are read here, and FLastError and FDownloadRetryTimes are written.
  THttpClient& C;
  std::string FUrl;
  std::string FFile, FTmp, FSdc;
  const TDownloadNotifyEvent& FOnNotify;
  void* FParam;
  const IHttpHeader* FHeaders;
  // Set after the resume handler and preferred by RequestHeaders.
  IHttpHeaderPtr FHandlerHeaders;
  http::TConnection FConnection;
  WritableFile FOut;
  std::unique_ptr<http::TBatchFlusher> FFlusher;  // shell flavour, while the file is open
  // The first exception caught in a transport hook, rethrown by Transfer.
  std::exception_ptr FHookError;

  // -1 for failure or not finished, 0 for done or nothing to fetch, 1 for aborted by the handler.
  int32_t FResult = -1;
  int64_t FContentLen = 0;
  std::time_t FLastModified = 0;
  // FOffset counts the bytes already in the .tmp when the GET starts; FReceived counts those that
  // arrived since.
  int64_t FOffset = 0;
  int64_t FReceived = 0;
  bool FResume = false;
  bool FNoUpdate = false;
  // The .tmp holds the whole file and is ready for the rename in Finish.
  bool FTmpCompleted = false;
  bool FRepeat = false;
  bool FDeleteAll = false;

  // Speed measuring window and report throttle, in tick units.
  bool FWindowOpen = false;
  uint64_t FWindowStart = 0;
  int64_t FWindowBytes = 0;
  uint64_t FLastNotify = 0;
  int64_t FSpeed = 0;
  int64_t FLeftTime = -1;
};

int32_t THttpClient::DownloadFile(const std::string& url, const std::string& fileName,
                                  const TDownloadNotifyEvent& onNotify, void* param,
                                  const IHttpHeader* requestHeaders) {
  bool repeat = false;
  // Each attempt gets a new job, so every field starts afresh; only the client and the files on
  // disk carry over.
  int32_t result = TDownloadJob(*this, url, fileName, onNotify, param, requestHeaders).Run(repeat);
  if (!repeat) return result;
  // Waits half a second, then repeats with the same arguments. EndOfTransfer's counter limits this
  // to one repeat per shortfall.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return DownloadFile(url, fileName, onNotify, param, requestHeaders);
}

bool THttpClient::DeleteDownloadFile(const std::string& fileName) {
  // Errors, missing files included, are ignored, so this always returns true.
  for (const auto& path :
       {fileName, GetTempDownloadFile(fileName), GetDownloadConfigFile(fileName)})
    RemoveQuietly(path);
  return true;
}

std::string THttpClient::GetDownloadConfigFile(const std::string& fileName) {
  return fileName + ".sdc";
}

std::string THttpClient::GetTempDownloadFile(const std::string& fileName) {
  return fileName + ".tmp";
}

uint64_t THttpClient::GetDownloadFileSize(const std::string& fileName) {
  // The .tmp is checked first, so during a download this gives the partial size. An unreadable
  // size (-1) becomes 0.
  for (const auto& path : {GetTempDownloadFile(fileName), fileName})
    if (FileExists(path)) return static_cast<uint64_t>(std::max<int64_t>(FileSize(path), 0));
  return 0;
}

}  // namespace velmora
