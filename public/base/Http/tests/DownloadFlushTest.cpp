#include "DownloadFlush.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velmora::http {
namespace {

constexpr int64_t kBatch = TBatchFlusher::BatchBytes;

// Records the sizes flushed; a flush waits while `held` is set.
struct TFakeDisk {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  std::vector<int64_t> flushed;

  TBatchFlusher::TFlush Flush() {
    return [this](int64_t size) {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [this] { return !held; });
      flushed.push_back(size);
    };
  }
  std::vector<int64_t> Flushed() {
    std::lock_guard<std::mutex> lock(mutex);
    return flushed;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      held = false;
    }
    released.notify_all();
  }
};

TEST(BatchFlusherTest, FlushesWholeBatchesAndTheRestAtTheEnd) {
  TFakeDisk disk;
  TBatchFlusher flusher(100, disk.Flush());
  flusher.Written(100 + kBatch - 1);  // not a batch yet
  flusher.Written(100 + kBatch);
  for (int i = 0; i < 5000 && disk.Flushed().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(disk.Flushed(), (std::vector<int64_t>{100 + kBatch}));
  flusher.Finish(100 + kBatch + 5);
  EXPECT_EQ(disk.Flushed(), (std::vector<int64_t>{100 + kBatch, 100 + kBatch + 5}));
}

TEST(BatchFlusherTest, TransferWaitsOnlyOnceItRunsTooFarAheadOfTheDisk) {
  TFakeDisk disk;
  disk.held = true;
  TBatchFlusher flusher(0, disk.Flush());
  // While the disk is busy the transfer goes on, up to MaxAhead past the last durable size.
  for (int64_t size = kBatch; size <= TBatchFlusher::MaxAhead; size += kBatch) flusher.Written(size);
  auto beyond = std::async(std::launch::async,
                           [&] { flusher.Written(TBatchFlusher::MaxAhead + kBatch); });
  EXPECT_EQ(beyond.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  disk.Release();
  beyond.get();
  flusher.Finish(TBatchFlusher::MaxAhead + kBatch);
  EXPECT_EQ(disk.Flushed().back(), TBatchFlusher::MaxAhead + kBatch);
}

TEST(BatchFlusherTest, AfterAFailedFlushNothingMoreIsFlushedOrRecorded) {
  int calls = 0;
  TBatchFlusher flusher(0, [&](int64_t) {
    ++calls;
    throw std::runtime_error("disk gone");
  });
  flusher.Written(kBatch);
  EXPECT_THROW(flusher.Finish(2 * kBatch), std::runtime_error);
  EXPECT_THROW(flusher.Finish(3 * kBatch), std::runtime_error);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velmora::http
