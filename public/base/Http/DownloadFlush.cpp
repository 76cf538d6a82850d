/*
 * The writer's thread calls Written as the file grows and Finish at the end. Both hand a target
 * size through pending_ to a background thread, under one mutex and condition variable. That
 * thread runs the flush with the lock released and then records durable_ or the error. Start holds
 * the writer back while it is more than MaxAhead past durable_. The destructor sets stop_ and
 * joins, so a size not yet taken is never flushed.
 */
#include "DownloadFlush.h"

#include <utility>

namespace velmora::http {

TBatchFlusher::TBatchFlusher(int64_t durableSize, TFlush flush)
    : flush_(std::move(flush)),
      batchStart_(durableSize),
      batchTime_(std::chrono::steady_clock::now()),
      durable_(durableSize),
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
  // batchStart_ and batchTime_ are used only on the writer's thread, so they are read here without
  // the lock.
  if (size - batchStart_ >= BatchBytes ||
      std::chrono::steady_clock::now() - batchTime_ >= std::chrono::milliseconds(BatchMs))
    Start(size);
}

void TBatchFlusher::Finish(int64_t size) {
  // When nothing was written since the last request, none is added; the wait then lasts until that
  // request is taken and its flush has ended.
  if (size != batchStart_) Start(size);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return error_ || (pending_ < 0 && !busy_); });
  PassOnError();
}

void TBatchFlusher::Start(int64_t size) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // With durable_ at 0 and MaxAhead at 24 MiB, Start(25 MiB) waits until a flush has recorded at
    // least 1 MiB.
    changed_.wait(lock, [&] { return error_ || size - durable_ <= MaxAhead; });
    PassOnError();
    // A request not taken yet is replaced by this larger size, so one flush covers both.
    pending_ = size;
  }
  changed_.notify_all();
  batchStart_ = size;
  batchTime_ = std::chrono::steady_clock::now();
}

// With the lock held. A failed flush stays failed: after an error the system may call later
// flushes good that lost the same bytes, so nothing is flushed or recorded any more.
void TBatchFlusher::PassOnError() {
  if (error_) std::rethrow_exception(error_);
}

void TBatchFlusher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Once an error is recorded, no further request is taken.
    changed_.wait(lock, [this] { return stop_ || (pending_ >= 0 && !error_); });
    if (stop_) return;
    // Resetting pending_ to -1 lets Finish see that the request was taken; busy_ then covers the
    // flush until it ends.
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
    if (error)
      error_ = error;
    else
      durable_ = size;
    changed_.notify_all();
  }
}

}  // namespace velmora::http
