// The registry store: one SQLite file shared by every process of the user.
//
// Schema (version 1, kept in PRAGMA user_version):
//   RegKey(id, parent, name)      a tree; the roots are rows 1 (HKCU) and 2 (HKLM) with no parent
//   RegValue(key, name, type, data)
// Names carry the NOCASE collation, SQLite's ASCII-only case folding, so lookups and the unique
// constraints ignore ASCII case while the stored name keeps its case. Deleting a key cascades to
// its subkeys and values. Key ids are never reused (AUTOINCREMENT), so a key deleted meanwhile
// cannot be mistaken for a new one.
//
// The journal is a write-ahead log: readers never block the writer, a killed writer's unfinished
// transaction is discarded by the next opener, and each change runs in a BEGIN IMMEDIATE
// transaction that waits (busy time-out) for other writers instead of failing.
#include "Registry.h"

#include "FileModes.h"
#include "Paths.h"
#include "PrivateFolders.h"
#include "Text.h"
#include "UniqueFd_posix.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace velmora {

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;

int64_t RootId(RegRoot root) { return root == RegRoot::LocalMachine ? 2 : 1; }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

void CheckName(std::string_view name, const char* what) {
  if (!IsValidUtf8(name)) throw RegistryError(std::string(what) + " is not UTF-8 text.");
  if (name.find('\0') != std::string_view::npos)
    throw RegistryError(std::string(what) + " cannot hold a NUL character.");
}

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS RegKey(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES RegKey(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS RegValue(
  key INTEGER NOT NULL REFERENCES RegKey(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL CHECK(type IN (1, 4)),
  data BLOB,
  UNIQUE(key, name));
INSERT OR IGNORE INTO RegKey(id, parent, name) VALUES
  (1, NULL, 'HKEY_CURRENT_USER'), (2, NULL, 'HKEY_LOCAL_MACHINE');
PRAGMA user_version = 1;
)sql";

// One connection to one store file, shared by every key the process opens on it. All use of the
// connection and its prepared statements is serialised by `lock`.
class RegistryStore {
public:
  explicit RegistryStore(std::string path) : path_(std::move(path)), owner_(getpid()) {
    MakeOwnStoreFile();
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      throw RegistryError("Cannot open the registry store " + path_ + ": " + message);
    }
    try {
      sqlite3_extended_result_codes(db_, 1);
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      UseWriteAheadLog();
      Exec("PRAGMA synchronous = NORMAL");
      Exec("PRAGMA foreign_keys = ON");
      EnsureSchema();
      file_ = FileIdentity(path_);
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
  }

  ~RegistryStore() {
    if (getpid() != owner_) return;  // a forked child must not touch its parent's connection
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close_v2(db_);
  }

  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // The store is this user's alone: made 0600 in a folder made 0700, before SQLite makes it 0644.
  // Its journal files take the store's bits.
  void MakeOwnStoreFile() {
    ForcePrivateDirectory(ExtractFilePath(path_));
    const UniqueFd fd(open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, NewFileMode(FileAccess::Own)));
    struct stat st {};
    if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid())
      fchmod(fd.get(), RewrittenFileMode(st.st_mode, FileAccess::Own));
  }

  const std::string& Path() const { return path_; }
  pid_t Owner() const { return owner_; }
  // Device and inode of the file, to notice a store removed or replaced under the same name.
  static std::pair<dev_t, ino_t> FileIdentity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
  }
  bool IsStillTheFile() const { return FileIdentity(path_) == file_; }

  std::mutex lock;

  // A prepared statement of the connection, reset and unbound when the scope ends.
  class Query {
  public:
    Query(RegistryStore& store, const char* sql) : store_(store), stmt_(store.Prepare(sql)) {}
    ~Query() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Bind(int index, int64_t v) {
      Check(sqlite3_bind_int64(stmt_, index, v));
      return *this;
    }
    Query& Bind(int index, std::string_view text) {
      Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT));
      return *this;
    }
    // True while a row is there.
    bool Step() {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc == SQLITE_DONE) return false;
      store_.Fail(rc);
    }
    void Run() {
      while (Step()) {
      }
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const {
      const unsigned char* p = sqlite3_column_text(stmt_, column);
      return p ? std::string(reinterpret_cast<const char*>(p),
                             static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
    }

  private:
    void Check(int rc) {
      if (rc != SQLITE_OK) store_.Fail(rc);
    }
    RegistryStore& store_;
    sqlite3_stmt* stmt_;
  };

  // BEGIN IMMEDIATE: takes the store's write lock at once (waiting for other writers), so the
  // change reads and writes one consistent state. Rolled back unless committed.
  class Change {
  public:
    explicit Change(RegistryStore& store) : store_(store) { store_.Exec("BEGIN IMMEDIATE"); }
    ~Change() {
      if (!done_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    void Commit() {
      store_.Exec("COMMIT");
      done_ = true;
    }

  private:
    RegistryStore& store_;
    bool done_ = false;
  };

  [[noreturn]] void Fail(int rc) {
    std::string message = sqlite3_errmsg(db_);
    if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) message = "the key has been deleted";
    if (message.empty() || message == "not an error") message = sqlite3_errstr(rc);
    throw RegistryError("Registry store " + path_ + ": " + message + ".");
  }

  void Exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
  }

private:
  sqlite3_stmt* Prepare(const char* sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    statements_.emplace(sql, stmt);
    return stmt;
  }

  // Switching to WAL needs the file to itself for a moment; several processes opening a new
  // store at once retry until the first one has switched it (the mode is then kept in the file).
  void UseWriteAheadLog() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (true) {
      sqlite3_stmt* stmt = nullptr;
      int rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode = WAL", -1, &stmt, nullptr);
      std::string mode;
      if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
          mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
          rc = SQLITE_OK;
        }
      }
      sqlite3_finalize(stmt);
      if (rc == SQLITE_OK && mode == "wal") return;
      if (rc == SQLITE_OK)
        throw RegistryError("Registry store " + path_ + ": cannot use a write-ahead log (" + mode +
                            ").");
      if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) Fail(rc);
      if (std::chrono::steady_clock::now() > deadline) Fail(rc);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int64_t UserVersion() {
    Query q(*this, "PRAGMA user_version");
    return q.Step() ? q.Int(0) : 0;
  }

  void EnsureSchema() {
    int64_t version = UserVersion();
    if (version == 0) {
      Change change(*this);
      if (UserVersion() == 0) Exec(kSchema);
      change.Commit();
      version = kSchemaVersion;
    }
    if (version != kSchemaVersion)
      throw RegistryError("Registry store " + path_ + " has format " + std::to_string(version) +
                          "; this program reads format " + std::to_string(kSchemaVersion) + ".");
  }

  std::string path_;
  pid_t owner_;
  std::pair<dev_t, ino_t> file_{0, 0};
  sqlite3* db_ = nullptr;
  // Keyed by the SQL literal's address. A statement serves one Query at a time, so the same
  // SQL is never run nested.
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace

struct RegistryKey::State {
  std::shared_ptr<RegistryStore> store;
  RegRoot root;
  int64_t id;
  std::string path;
  RegAccess access;
};

namespace {

// The process's connection to the store named by the environment now. A changed variable, a
// store file removed or replaced meanwhile, or a forked child gets a connection of its own.
std::shared_ptr<RegistryStore> CurrentStore() {
  static std::mutex guard;
  static std::shared_ptr<RegistryStore> current;
  std::string path = RegistryStorePath();
  std::lock_guard<std::mutex> hold(guard);
  if (!current || current->Path() != path || current->Owner() != getpid() ||
      !current->IsStillTheFile())
    current = std::make_shared<RegistryStore>(path);
  return current;
}

struct FoundKey {
  int64_t id;
  std::string path;
};

// Walks the names from the root; nothing when a name is missing. The caller holds the lock.
std::optional<FoundKey> Lookup(RegistryStore& store, RegRoot root,
                               const std::vector<std::string>& names) {
  FoundKey key{RootId(root), ""};
  for (const auto& name : names) {
    RegistryStore::Query q(store, "SELECT id, name FROM RegKey WHERE parent = ?1 AND name = ?2");
    q.Bind(1, key.id).Bind(2, name);
    if (!q.Step()) return std::nullopt;
    key.id = q.Int(0);
    if (!key.path.empty()) key.path += '\\';
    key.path += q.Text(1);
  }
  return key;
}

RegValue ReadValueRow(RegistryStore::Query& q) {
  RegValue v;
  v.name = q.Text(0);
  v.type = static_cast<RegType>(q.Int(1));
  if (v.type == RegType::DWord)
    v.dword = static_cast<uint32_t>(q.Int(2));
  else
    v.text = q.Text(2);
  return v;
}

}  // namespace

std::string RegistryStorePath() {
  std::string path = Env("VELMORA_REGISTRY");
  if (!path.empty()) return path;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = Env("HOME");
    config = (home.empty() ? std::string("/tmp") : home) + "/.config";
  }
  return IncludeTrailingPathDelimiter(config) + "velmora/registry.db";
}

std::optional<RegistryKey> RegistryKey::Open(RegRoot root, std::string_view path,
                                             RegAccess access) {
  std::vector<std::string> names = SplitKeyPath(path);
  auto store = CurrentStore();
  std::lock_guard<std::mutex> hold(store->lock);
  auto found = Lookup(*store, root, names);
  if (!found) return std::nullopt;
  return RegistryKey(
      std::make_shared<const State>(State{store, root, found->id, std::move(found->path), access}));
}

RegistryKey RegistryKey::Create(RegRoot root, std::string_view path) {
  std::vector<std::string> names = SplitKeyPath(path);
  auto store = CurrentStore();
  std::lock_guard<std::mutex> hold(store->lock);
  RegistryStore::Change change(*store);
  FoundKey key{RootId(root), ""};
  for (const auto& name : names) {
    std::string stored = name;
    int64_t parent = key.id;
    {
      RegistryStore::Query q(*store, "SELECT id, name FROM RegKey WHERE parent = ?1 AND name = ?2");
      q.Bind(1, parent).Bind(2, name);
      if (q.Step()) {
        key.id = q.Int(0);
        stored = q.Text(1);
      } else {
        RegistryStore::Query insert(
            *store, "INSERT INTO RegKey(parent, name) VALUES (?1, ?2) RETURNING id");
        insert.Bind(1, parent).Bind(2, name);
        if (!insert.Step()) throw RegistryError("Registry store: no id for a new key.");
        key.id = insert.Int(0);
        insert.Run();
      }
    }
    if (!key.path.empty()) key.path += '\\';
    key.path += stored;
  }
  change.Commit();
  return RegistryKey(std::make_shared<const State>(
      State{store, root, key.id, std::move(key.path), RegAccess::ReadWrite}));
}

bool RegistryKey::Exists(RegRoot root, std::string_view path) {
  return Open(root, path, RegAccess::Read).has_value();
}

bool RegistryKey::Delete(RegRoot root, std::string_view path) {
  std::vector<std::string> names = SplitKeyPath(path);
  if (names.empty())
    throw RegistryError(std::string("The root key ") + RegRootName(root) + " cannot be deleted.");
  auto store = CurrentStore();
  std::lock_guard<std::mutex> hold(store->lock);
  RegistryStore::Change change(*store);
  auto found = Lookup(*store, root, names);
  if (!found) return false;
  RegistryStore::Query(*store, "DELETE FROM RegKey WHERE id = ?1").Bind(1, found->id).Run();
  change.Commit();
  return true;
}

RegRoot RegistryKey::Root() const { return state_->root; }

const std::string& RegistryKey::Path() const { return state_->path; }

std::string RegistryKey::FullName() const {
  std::string name = RegRootName(state_->root);
  if (!state_->path.empty()) name += "\\" + state_->path;
  return name;
}

bool RegistryKey::ValueExists(std::string_view name) const { return QueryValue(name).has_value(); }

std::optional<RegValue> RegistryKey::QueryValue(std::string_view name) const {
  CheckName(name, "The value name");
  RegistryStore& store = *state_->store;
  std::lock_guard<std::mutex> hold(store.lock);
  RegistryStore::Query q(store,
                         "SELECT name, type, data FROM RegValue WHERE key = ?1 AND name = ?2");
  q.Bind(1, state_->id).Bind(2, name);
  if (!q.Step()) return std::nullopt;
  return ReadValueRow(q);
}

std::string RegistryKey::ReadString(std::string_view name) const {
  auto v = QueryValue(name);
  if (!v) return {};
  if (v->type != RegType::String)
    throw RegistryError("Invalid data type for '" + std::string(name) +
                        "': " + RegTypeName(v->type) + ", not REG_SZ.");
  return v->text;
}

uint32_t RegistryKey::ReadDWord(std::string_view name, uint32_t defaultValue) const {
  auto v = QueryValue(name);
  if (!v) return defaultValue;
  if (v->type != RegType::DWord)
    throw RegistryError("Invalid data type for '" + std::string(name) +
                        "': " + RegTypeName(v->type) + ", not REG_DWORD.");
  return v->dword;
}

void RegistryKey::Write(std::string_view name, RegType type, std::string_view text,
                        uint32_t dword) {
  const State& key = *state_;
  if (key.access != RegAccess::ReadWrite)
    throw RegistryError("The key " + FullName() + " is open for reading only.");
  CheckName(name, "The value name");
  if (type == RegType::String) CheckName(text, "A text value");
  RegistryStore& store = *key.store;
  std::lock_guard<std::mutex> hold(store.lock);
  RegistryStore::Change change(store);
  // A rewritten value keeps its row: its place in the listing and the case of its name.
  RegistryStore::Query q(store,
                         "INSERT INTO RegValue(key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                         "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, "
                         "data = excluded.data");
  q.Bind(1, key.id).Bind(2, name).Bind(3, static_cast<int64_t>(type));
  if (type == RegType::String)
    q.Bind(4, text);
  else
    q.Bind(4, static_cast<int64_t>(dword));
  q.Run();
  change.Commit();
}

void RegistryKey::WriteString(std::string_view name, std::string_view value) {
  Write(name, RegType::String, value, 0);
}

void RegistryKey::WriteDWord(std::string_view name, uint32_t value) {
  Write(name, RegType::DWord, {}, value);
}

bool RegistryKey::DeleteValue(std::string_view name) {
  if (state_->access != RegAccess::ReadWrite)
    throw RegistryError("The key " + FullName() + " is open for reading only.");
  CheckName(name, "The value name");
  RegistryStore& store = *state_->store;
  std::lock_guard<std::mutex> hold(store.lock);
  RegistryStore::Change change(store);
  RegistryStore::Query q(store, "DELETE FROM RegValue WHERE key = ?1 AND name = ?2 RETURNING 1");
  q.Bind(1, state_->id).Bind(2, name);
  bool deleted = q.Step();
  q.Run();
  change.Commit();
  return deleted;
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
  RegistryStore& store = *state_->store;
  std::lock_guard<std::mutex> hold(store.lock);
  RegistryStore::Query q(store, "SELECT name FROM RegKey WHERE parent = ?1 ORDER BY name");
  q.Bind(1, state_->id);
  std::vector<std::string> names;
  while (q.Step()) names.push_back(q.Text(0));
  return names;
}

std::vector<RegValue> RegistryKey::Values() const {
  RegistryStore& store = *state_->store;
  std::lock_guard<std::mutex> hold(store.lock);
  RegistryStore::Query q(store,
                         "SELECT name, type, data FROM RegValue WHERE key = ?1 ORDER BY rowid");
  q.Bind(1, state_->id);
  std::vector<RegValue> values;
  while (q.Step()) values.push_back(ReadValueRow(q));
  return values;
}

std::vector<std::string> RegistryKey::ValueNames() const {
  std::vector<std::string> names;
  for (auto& v : Values()) names.push_back(std::move(v.name));
  return names;
}

}  // namespace velmora
