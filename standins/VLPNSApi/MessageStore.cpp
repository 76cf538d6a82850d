/*
 * Keeps fetched push messages in one SQLite table keyed by msgId, with the business type, offset,
 * full message JSON and an optional receipt. The constructor opens or creates the file and the
 * table. Add inserts batches inside one transaction, and Range and All read rows back through
 * Query as offset-plus-JSON pairs. SetReceipt marks one row, and Prepare and Step turn statement
 * errors into std::runtime_error carrying SQLite's message.
 */
#include "MessageStore.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace velmora::standins {

namespace {

using TStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The statement is owned by a unique_ptr that calls sqlite3_finalize, so it is finalized on every
// path, including thrown exceptions.
TStatement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  return TStatement(statement, sqlite3_finalize);
}

void Step(sqlite3* db, sqlite3_stmt* statement) {
  // Only SQLITE_DONE counts as success, so this helper suits statements that return no rows.
  if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

}  // namespace

TMessageStore::TMessageStore(const std::string& path) {
  if (sqlite3_open(path.c_str(), &FDb) != SQLITE_OK) {
    // sqlite3_open can give a handle even when it fails, so the message is read first and the
    // handle closed before throwing; the destructor does not run for a constructor that throws.
    const std::string error = sqlite3_errmsg(FDb);
    sqlite3_close(FDb);
    throw std::runtime_error(error);
  }
  // Waits up to 5000 ms for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(FDb, 5000);
  if (sqlite3_exec(FDb,
                   "CREATE TABLE IF NOT EXISTS messages (msgId INTEGER PRIMARY KEY, "
                   "bizType TEXT NOT NULL, offset INTEGER NOT NULL, message TEXT NOT NULL, "
                   "receipt INTEGER)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string error = sqlite3_errmsg(FDb);
    sqlite3_close(FDb);
    throw std::runtime_error(error);
  }
}

TMessageStore::~TMessageStore() { sqlite3_close(FDb); }

void TMessageStore::Add(const nlohmann::json& messages) {
  // INSERT OR IGNORE skips a message whose msgId is already stored, so refetching an overlapping
  // batch adds no duplicates.
  TStatement insert = Prepare(FDb,
                              "INSERT OR IGNORE INTO messages (msgId, bizType, offset, message) "
                              "VALUES (?, ?, ?, ?)");
  // All inserts of the batch run inside one transaction.
  sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& message : messages) {
    const std::string bizType = message.value("bizType", "");
    const std::string text = message.dump();
    // A missing msgId or offset binds as 0, and a missing bizType binds as "".
    sqlite3_bind_int64(insert.get(), 1, message.value("msgId", std::int64_t{0}));
    sqlite3_bind_text(insert.get(), 2, bizType.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.get(), 3, message.value("offset", std::int64_t{0}));
    sqlite3_bind_text(insert.get(), 4, text.c_str(), -1, SQLITE_TRANSIENT);
    Step(FDb, insert.get());
    // The reset lets the same prepared statement run again for the next message.
    sqlite3_reset(insert.get());
  }
  sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
}

std::int64_t TMessageStore::LastMsgId() {
  // COALESCE turns the NULL maximum of an empty table into 0.
  TStatement last = Prepare(FDb, "SELECT COALESCE(MAX(msgId), 0) FROM messages");
  sqlite3_step(last.get());
  return sqlite3_column_int64(last.get(), 0);
}

std::vector<TStoredMessage> TMessageStore::Query(
    const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
  TStatement query = Prepare(FDb, sql);
  // The caller binds the parameters before the first step.
  bind(query.get());
  std::vector<TStoredMessage> found;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 1));
    found.push_back({sqlite3_column_int64(query.get(), 0),
                     nlohmann::json::parse(text ? text : "{}", nullptr, false)});
  }
  return found;
}

std::vector<TStoredMessage> TMessageStore::Range(const std::string& bizType, std::int64_t after,
                                                 std::int64_t before, bool descending) {
  // The clause "? <= 0 OR offset < ?" makes `before` a limit only when it is positive; with after
  // 5, before 0 returns every offset above 5, and before 9 returns offsets 6 through 8.
  return Query(std::string("SELECT offset, message FROM messages WHERE bizType = ? AND offset > ? "
                           "AND (? <= 0 OR offset < ?) ORDER BY offset ") +
                   (descending ? "DESC" : "ASC"),
               [&](sqlite3_stmt* query) {
                 sqlite3_bind_text(query, 1, bizType.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int64(query, 2, after);
                 sqlite3_bind_int64(query, 3, before);
                 sqlite3_bind_int64(query, 4, before);
               });
}

std::vector<TStoredMessage> TMessageStore::All() {
  // Rows come back in msgId order.
  return Query("SELECT offset, message FROM messages ORDER BY msgId", [](sqlite3_stmt*) {});
}

void TMessageStore::SetReceipt(std::int64_t msgId, std::int32_t receipt) {
  TStatement update = Prepare(FDb, "UPDATE messages SET receipt = ? WHERE msgId = ?");
  sqlite3_bind_int(update.get(), 1, receipt);
  sqlite3_bind_int64(update.get(), 2, msgId);
  // A msgId with no stored row updates nothing and still counts as success.
  Step(FDb, update.get());
}

}  // namespace velmora::standins
