#include "DownloadFlush.h"

#include <utility>

namespace velmora::http {

TBatchFlusher::TBatchFlusher(int64_t durableSize, TFlush flush)
    : flush_(std::move(flush)),
      batchStart_(durableSize),
      batchTime_(std::chrono::steady_clock::now()),
      thread_([this] { Run(); }) {}

TBatchFlusher::~TBatchFlusher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TBatchFlusher::Written(int64_t size) {
  if (size - batchStart_ >= BatchBytes ||
      std::chrono::steady_clock::now() - batchTime_ >= std::chrono::milliseconds(BatchMs))
    Start(size);
}

void TBatchFlusher::Finish(int64_t size) {
  if (size != batchStart_) Start(size);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitIdle(lock);
}

void TBatchFlusher::Start(int64_t size) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitIdle(lock);
    pending_ = size;
  }
  changed_.notify_all();
  batchStart_ = size;
  batchTime_ = std::chrono::steady_clock::now();
}

// Waits until no flush is pending or under way, and passes on what the last one threw.
void TBatchFlusher::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return pending_ < 0 && !busy_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void TBatchFlusher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || pending_ >= 0; });
    if (stop_) return;
    int64_t size = std::exchange(pending_, -1);
    busy_ = true;
    lock.unlock();
    std::exception_ptr error;
    try {
      flush_(size);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    error_ = error;
    changed_.notify_all();
  }
}

}  // namespace velmora::http
