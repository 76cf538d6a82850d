#pragma once
// One registration's local message store: an SQLite file of the messages fetched so far.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::standins {

struct TStoredMessage {
  std::int64_t Offset = 0;
  nlohmann::json Message;
};

class TMessageStore {
public:
  // Opens (making it when missing) the store file; std::runtime_error when it cannot.
  explicit TMessageStore(const std::string& path);
  ~TMessageStore();
  TMessageStore(const TMessageStore&) = delete;
  TMessageStore& operator=(const TMessageStore&) = delete;

  // Keeps the messages it does not have yet (by "msgId").
  void Add(const nlohmann::json& messages);
  std::int64_t LastMsgId();
  // A business type's messages with after < offset (< before when before > 0), in ascending or
  // descending offset order.
  std::vector<TStoredMessage> Range(const std::string& bizType, std::int64_t after,
                                    std::int64_t before, bool descending);
  std::vector<TStoredMessage> All();
  void SetReceipt(std::int64_t msgId, std::int32_t receipt);

private:
  std::vector<TStoredMessage> Query(const std::string& sql,
                                    const std::function<void(sqlite3_stmt*)>& bind);
  sqlite3* FDb = nullptr;
};

}  // namespace velmora::standins
