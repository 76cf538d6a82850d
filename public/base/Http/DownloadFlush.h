#pragma once
// Forcing a download's temporary file to disk block by block makes the transfer crawl; forcing it
// in batches, on a thread of its own, keeps the transfer at disk speed while a resume still only
// trusts bytes that a finished flush made durable.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::http {

class TBatchFlusher {
public:
  // Forces the file to disk and records `size` as durable; runs on the flusher's thread, never
  // two at once. What it throws comes back from every later Written or Finish.
  using TFlush = std::function<void(int64_t size)>;

  // A batch ends once it holds this many bytes or is this old.
  static constexpr int64_t BatchBytes = int64_t(8) << 20;
  static constexpr int64_t BatchMs = 1000;
  // How far the transfer may run ahead of the last finished flush: a slow disk holds the transfer
  // back there, so a resume never re-fetches more than this and one batch.
  static constexpr int64_t MaxAhead = 3 * BatchBytes;

  // `durableSize`: what the file held on disk already when the transfer began.
  TBatchFlusher(int64_t durableSize, TFlush flush);
  // Waits for a flush under way; starts none.
  ~TBatchFlusher();
  TBatchFlusher(const TBatchFlusher&) = delete;
  TBatchFlusher& operator=(const TBatchFlusher&) = delete;

  // The file has grown to `size`. At the end of a batch a flush of all of it is asked for; one
  // under way is not waited for (the next takes in what came meanwhile) unless the transfer is
  // MaxAhead in front.
  void Written(int64_t size);
  // Flushes what is not durable yet and waits for it.
  void Finish(int64_t size);

private:
  void Start(int64_t size);
  void PassOnError();
  void Run();

  TFlush flush_;
  int64_t batchStart_;
  std::chrono::steady_clock::time_point batchTime_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t durable_;       // the size the last finished flush covered
  int64_t pending_ = -1;  // the size to flush next, -1 when none
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace velmora::http
