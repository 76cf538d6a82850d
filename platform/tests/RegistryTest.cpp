/*
 * Tests the registry emulation: keys under two roots, stored in an SQLite database file, found
 * without regard to case, holding string and DWORD values. The fixture adds a raw SQLite
 * connection so tests can inspect tables without going through RegistryKey. Two helpers parse the
 * database's write-ahead log to tell whether it ends in frames of a change that never committed.
 * The tests cover path parsing, value types and order, deletion, access modes, the store location
 * chosen by environment variables, a store removed or damaged while running, forked and spawned
 * writers, and a writer killed partway through a change.
 */
#include "Registry.h"

#include "Paths.h"
#include "ProbeProcess.h"
#include "Sandbox.h"
#include "Services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

using namespace velmora;
using velmora::testing::ProbePath;
using velmora::testing::SpawnProbe;
using velmora::testing::WaitExitCode;

namespace {

class Registry : public velmora::testing::SandboxTest {
protected:
  // The store file the registry code is expected to use in the sandbox; tests open it directly to
  // count rows.
  std::string StorePath() const { return dir_ + "config/velmora/registry.db"; }

  // A raw connection for checks from outside the registry code.
  struct Raw {
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a missing store fails this check instead of creating
    // an empty database.
    explicit Raw(const std::string& path) {
      EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    // sqlite3_close_v2 does nothing on a null handle, so a failed open still destroys cleanly.
    ~Raw() { sqlite3_close_v2(db); }
    // Returns the first column of the first row as text. If the statement does not prepare or
    // returns no row, the result is empty.
    std::string One(const char* sql) {
      sqlite3_stmt* stmt = nullptr;
      std::string out;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // sqlite3_finalize accepts a null statement, so this runs on every path, including a failed
      // prepare.
      sqlite3_finalize(stmt);
      return out;
    }
  };
};

// The frames at the end of a write-ahead log that no commit frame closes: pages a transaction
// wrote before it died, which the next opener discards. Only frames SQLite itself would take as
// valid count: matching salts and an unbroken checksum chain (format: sqlite.org/fileformat.html,
// "The WAL File Format").
size_t UncommittedFrames(const std::string& walFile) {
  // A missing log is treated as empty.
  std::string wal = FileExists(walFile) ? ReadFileBytes(walFile) : std::string();
  // Anything shorter than the 32-byte header holds no frames.
  if (wal.size() < 32) return 0;
  // Header fields and frame header fields are big-endian 32-bit words at byte offsets.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(wal[at])) << 24) | (uint32_t(uint8_t(wal[at + 1])) << 16) |
           (uint32_t(uint8_t(wal[at + 2])) << 8) | uint32_t(uint8_t(wal[at + 3]));
  };
  // The low bit of the first header word decides whether checksum words are read big- or
  // little-endian.
  const bool bigEndianSums = (be32(0) & 1) != 0;
  auto word = [&](size_t at) {
    return bigEndianSums
               ? be32(at)
               : (uint32_t(uint8_t(wal[at + 3])) << 24) | (uint32_t(uint8_t(wal[at + 2])) << 16) |
                     (uint32_t(uint8_t(wal[at + 1])) << 8) | uint32_t(uint8_t(wal[at]));
  };
  // s0 and s1 carry across every call to sum. The chain runs from the header through each frame in
  // turn, so each frame's stored checksum depends on all earlier ones.
  uint32_t s0 = 0, s1 = 0;
  // Adds pairs of 32-bit words, 8 bytes per step. Every size passed (24, 8, the page size) is a
  // multiple of 8.
  auto sum = [&](size_t at, size_t size) {
    for (size_t i = at; i < at + size; i += 8) {
      s0 += word(i) + s1;
      s1 += word(i + 4) + s0;
    }
  };
  sum(0, 24);
  // A header whose own checksum does not match makes the whole log invalid, so no frames count.
  if (s0 != be32(24) || s1 != be32(28)) return 0;
  // Each frame is a 24-byte header followed by one page. With 4096-byte pages, frames start at 32,
  // 4152, 8272 and so on.
  const size_t pageSize = be32(8);
  size_t open = 0;
  // The loop stops when a whole frame no longer fits, so a partly written tail frame is ignored.
  for (size_t at = 32; at + 24 + pageSize <= wal.size(); at += 24 + pageSize) {
    // Frame salts at offsets 8 and 12 must equal the header's at 16 and 20. Leftover frames from
    // an earlier use of the log fail here and end the scan.
    if (be32(at + 8) != be32(16) || be32(at + 12) != be32(20)) break;
    // The checksum covers the frame header's first 8 bytes and then the page, continuing the
    // running chain.
    sum(at, 8);
    sum(at + 24, pageSize);
    if (s0 != be32(at + 16) || s1 != be32(at + 20)) break;
    // A nonzero word at offset 4 marks a commit frame and resets the count, so open counts only
    // the frames after the last commit. For example, commit, plain, plain gives 2.
    open = be32(at + 4) != 0 ? 0 : open + 1;
  }
  return open;
}

// A quick look for the same, for timing a kill: frame headers of whole frames only (SQLite
// writes a frame's header and its page one after the other), no checksums.
bool LogEndsInUncommittedFrames(const std::string& walFile) {
  int fd = open(walFile.c_str(), O_RDONLY | O_CLOEXEC);
  // A log that does not exist yet holds no unfinished change.
  if (fd < 0) return false;
  struct stat st {};
  fstat(fd, &st);
  auto be32 = [](const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  };
  unsigned char header[32], frame[24];
  size_t open = 0;
  // Reads only the header and the 24-byte frame headers, never the pages or checksums, so it is
  // cheap enough to poll every 100 microseconds. It may count frames that the exact scan would
  // reject.
  if (pread(fd, header, sizeof(header), 0) == sizeof(header)) {
    const uint32_t pageSize = be32(header + 8);
    for (off_t at = 32;
         at + 24 + pageSize <= st.st_size && pread(fd, frame, sizeof(frame), at) == sizeof(frame);
         at += 24 + pageSize) {
      if (be32(frame + 8) != be32(header + 16) || be32(frame + 12) != be32(header + 20)) break;
      open = be32(frame + 4) != 0 ? 0 : open + 1;
    }
  }
  close(fd);
  return open > 0;
}

}  // namespace

// Create makes every missing parent. Path() drops the leading separator, and FullName puts the
// root's name in front.
TEST_F(Registry, CreateMakesEveryParentAndOpenFindsItWithoutRegardToCase) {
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "SoftWare\\Velmora"));
  RegistryKey made =
      RegistryKey::Create(RegRoot::CurrentUser, "\\SoftWare\\Velmora\\07380100010000");
  EXPECT_EQ(made.Path(), "SoftWare\\Velmora\\07380100010000");
  EXPECT_EQ(made.FullName(), "HKEY_CURRENT_USER\\SoftWare\\Velmora\\07380100010000");

  // Case and leading or trailing separators are ignored, and an empty path or "\\" opens the root.
  // A name one digit short, or a child never created, does not exist.
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {
      {"\\SoftWare\\Velmora\\07380100010000", true},
      {"Software\\Velmora\\07380100010000", true},
      {"SOFTWARE\\VELMORA\\07380100010000\\", true},
      {"\\software\\velmora", true},
      {"", true},  // the root
      {"\\", true},
      {"Software\\Velmora\\0738010001000", false},
      {"Software\\Velmora\\07380100010000\\Sub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto key = RegistryKey::Open(RegRoot::CurrentUser, c.path);
    ASSERT_EQ(key.has_value(), c.exists);
    EXPECT_EQ(RegistryKey::Exists(RegRoot::CurrentUser, c.path), c.exists);
  }
  // Names keep the case they were created with, whatever case later opens or creates use.
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "SOFTWARE\\VELMORA\\07380100010000")->Path(),
            "SoftWare\\Velmora\\07380100010000");
  // Only the new last part takes the case given; existing parts keep their first spelling.
  EXPECT_EQ(RegistryKey::Create(RegRoot::CurrentUser, "software\\velmora\\New").Path(),
            "SoftWare\\Velmora\\New");
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "")->FullName(), "HKEY_CURRENT_USER");
}

// Values are read back through a second handle opened with a different case. The empty name stands
// for the key's default value.
TEST_F(Registry, StringAndDWordValues) {
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Values");
  key.WriteString("InstalledPath", "/opt/velmora/税务/");
  key.WriteString("名称", "电子税务局");
  key.WriteString("Empty", "");
  key.WriteString("", "the default value");
  key.WriteDWord("SecureProtocols", 0xA80);
  key.WriteDWord("Max", 0xFFFFFFFFu);

  RegistryKey again = *RegistryKey::Open(RegRoot::CurrentUser, "software\\velmora\\values");
  EXPECT_EQ(again.ReadString("installedpath"), "/opt/velmora/税务/");
  EXPECT_EQ(again.ReadString("名称"), "电子税务局");
  EXPECT_EQ(again.ReadString(""), "the default value");
  EXPECT_TRUE(again.ValueExists("EMPTY"));
  EXPECT_EQ(again.ReadString("Empty"), "");
  EXPECT_FALSE(again.ValueExists("Missing"));
  // A missing value reads as an empty string instead of raising an error. ReadDWord returns the
  // default it is given.
  EXPECT_EQ(again.ReadString("Missing"), "");
  EXPECT_EQ(again.ReadDWord("secureprotocols"), 0xA80u);
  EXPECT_EQ(again.ReadDWord("Max"), 0xFFFFFFFFu);
  EXPECT_EQ(again.ReadDWord("Missing", 7), 7u);

  // QueryValue reports the stored spelling and type, not the spelling used to look the value up.
  auto v = again.QueryValue("SECUREPROTOCOLS");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->name, "SecureProtocols");
  EXPECT_EQ(v->type, RegType::DWord);
  // Reading a value as the wrong type raises an error instead of converting.
  EXPECT_THROW(again.ReadString("SecureProtocols"), RegistryError);
  EXPECT_THROW(again.ReadDWord("InstalledPath"), RegistryError);

  // A value may change its type.
  key.WriteString("SecureProtocols", "text now");
  // The other handle sees the type change through the first handle at once.
  EXPECT_EQ(again.ReadString("SecureProtocols"), "text now");
  // A string that looks like a number stays a string.
  key.WriteString("Version", "0123");
  EXPECT_EQ(again.ReadString("Version"), "0123");
}

// Rewriting a value under a different case keeps its first name and its position. Deleting it and
// writing it again puts it last, under the new spelling.
TEST_F(Registry, RewritingAValueKeepsItsNameAndPlace) {
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Order");
  key.WriteString("InstalledPath", "a");
  key.WriteString("PID", "b");
  key.WriteString("Name", "c");
  key.WriteString("INSTALLEDPATH", "d");
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"InstalledPath", "PID", "Name"}));
  EXPECT_EQ(key.ReadString("InstalledPath"), "d");
  // DeleteValue reports whether it removed anything, so a second delete returns false.
  EXPECT_TRUE(key.DeleteValue("pid"));
  EXPECT_FALSE(key.DeleteValue("pid"));
  key.WriteString("Pid", "e");
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"InstalledPath", "Name", "Pid"}));
  std::vector<RegValue> values = key.Values();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[2].text, "e");
}

// Names are ordered as if case were folded, digits before letters. The non-ASCII name comes last
// because its UTF-8 bytes sort above ASCII. Only direct children are listed, so "Deeper" is
// absent.
TEST_F(Registry, SubkeysListInCaseInsensitiveOrder) {
  for (const char* name : {"beta", "Alpha", "gamma", "ZephPortal_GS3.0", "07380100010000", "税务"})
    RegistryKey::Create(RegRoot::CurrentUser, std::string("Software\\Velmora\\") + name);
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\beta\\Deeper");
  auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->SubKeyNames(), (std::vector<std::string>{"07380100010000", "Alpha", "beta",
                                                          "gamma", "ZephPortal_GS3.0", "税务"}));
}

TEST_F(Registry, DeletingAKeyTakesItsSubkeysAndValues) {
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\A\\B\\C").WriteString("x", "1");
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\A").WriteString("y", "2");
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Keep").WriteString("z", "3");

  // Deleting A also takes B, C and their values, while the sibling Keep stays untouched.
  EXPECT_TRUE(RegistryKey::Delete(RegRoot::CurrentUser, "\\software\\velmora\\a"));
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\A"));
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora\\A\\B\\C"));
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora\\Keep")->ReadString("z"),
            "3");
  // A second delete finds nothing and returns false. Deleting the root raises an error.
  EXPECT_FALSE(RegistryKey::Delete(RegRoot::CurrentUser, "Software\\Velmora\\A"));
  EXPECT_THROW(RegistryKey::Delete(RegRoot::CurrentUser, "\\"), RegistryError);

  // Nothing of the deleted tree is left in the store.
  Raw raw(StorePath());
  // Only Keep's value remains, so no rows are left behind from the deleted tree.
  EXPECT_EQ(raw.One("SELECT count(*) FROM RegValue"), "1");
  EXPECT_EQ(raw.One("SELECT count(*) FROM RegKey"), "5");  // two roots, Software, Velmora, Keep
}

// A handle stays bound to the key it opened, not to the path. Once that key is deleted, reads find
// nothing and writes raise an error, even after a new key of the same name exists.
TEST_F(Registry, AKeyDeletedMeanwhileTakesNoWrites) {
  RegistryKey held = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Gone");
  held.WriteString("a", "1");
  RegistryKey::Delete(RegRoot::CurrentUser, "Software\\Velmora\\Gone");
  EXPECT_FALSE(held.ValueExists("a"));
  EXPECT_THROW(held.WriteString("a", "2"), RegistryError);
  // A new key of the same name is another key.
  RegistryKey again = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Gone");
  EXPECT_THROW(held.WriteString("a", "3"), RegistryError);
  // The recreated key starts with no values from the deleted one.
  EXPECT_TRUE(again.ValueNames().empty());
}

// A key opened with RegAccess::Read refuses writes and deletes, and the refused calls leave the
// stored value as it was.
TEST_F(Registry, ReadOnlyKeysRefuseWrites) {
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora").WriteString("a", "1");
  auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora", RegAccess::Read);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("a"), "1");
  EXPECT_THROW(key->WriteString("a", "2"), RegistryError);
  EXPECT_THROW(key->WriteDWord("b", 2), RegistryError);
  EXPECT_THROW(key->DeleteValue("a"), RegistryError);
  EXPECT_EQ(key->ReadString("a"), "1");
}

TEST_F(Registry, TheTwoRootsAreSeparate) {
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora").WriteString("where", "user");
  // The same path under LocalMachine is a different key from the one under CurrentUser.
  RegistryKey::Create(RegRoot::LocalMachine, "Software\\Velmora").WriteString("where", "machine");
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora")->ReadString("where"),
            "user");
  EXPECT_EQ(RegistryKey::Open(RegRoot::LocalMachine, "Software\\Velmora")->ReadString("where"),
            "machine");
  EXPECT_EQ(RegistryKey::Open(RegRoot::LocalMachine, "Software")->FullName(),
            "HKEY_LOCAL_MACHINE\\Software");
}

// An empty part between two separators is refused. Invalid UTF-8 in a path, a NUL inside a value
// name, and value data that is not UTF-8 are refused too, and nothing is stored. SplitKeyPath on
// its own drops empty parts.
TEST_F(Registry, BadNamesAreRefused) {
  EXPECT_THROW(RegistryKey::Create(RegRoot::CurrentUser, "Software\\\\Velmora"), RegistryError);
  EXPECT_THROW(RegistryKey::Open(RegRoot::CurrentUser, "Software\\\xC3\x28"), RegistryError);
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "Software");
  EXPECT_THROW(key.WriteString(std::string("a\0b", 3), "x"), RegistryError);
  EXPECT_THROW(key.WriteString("gbk", "\xCB\xB0\xCE\xF1"), RegistryError);  // ANSI, not UTF-8
  EXPECT_TRUE(key.ValueNames().empty());
  EXPECT_EQ(SplitKeyPath("\\\\A\\B\\\\"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Registry, TheStoreIsTheFileTheEnvironmentNames) {
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora").WriteString("here", "1");
  EXPECT_TRUE(FileExists(StorePath()));
  {
    Raw raw(StorePath());
    // The store runs in write-ahead-log mode, which the kill test below depends on.
    EXPECT_EQ(raw.One("PRAGMA journal_mode"), "wal");
  }

  // Without VELMORA_REGISTRY the store lives under XDG_CONFIG_HOME/velmora. Even a lookup creates
  // that file.
  unsetenv("VELMORA_REGISTRY");
  setenv("XDG_CONFIG_HOME", (dir_ + "xdg").c_str(), 1);
  EXPECT_EQ(RegistryStorePath(), dir_ + "xdg/velmora/registry.db");
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora"));
  EXPECT_TRUE(FileExists(dir_ + "xdg/velmora/registry.db"));

  // Setting the variable back reaches the first store again, so the path is worked out on each use
  // rather than fixed at the first one.
  setenv("VELMORA_REGISTRY", StorePath().c_str(), 1);
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora")->ReadString("here"), "1");
}

// With the database and its log and shared-memory files removed, lookups see an empty registry.
// New writes go to a freshly created file, which a separate connection can see by path.
TEST_F(Registry, AStoreRemovedWhileTheProgramRunsStartsAfresh) {
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora").WriteString("old", "1");
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((StorePath() + suffix).c_str());
  EXPECT_FALSE(RegistryKey::Exists(RegRoot::CurrentUser, "Software\\Velmora"));
  RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora").WriteString("new", "2");
  EXPECT_TRUE(FileExists(StorePath()));
  Raw raw(StorePath());  // the new file, as other processes see it
  EXPECT_EQ(raw.One("SELECT data FROM RegValue WHERE name = 'new'"), "2");
  EXPECT_EQ(raw.One("SELECT count(*) FROM RegValue WHERE name = 'old'"), "0");
}

// A 4096-byte file of 'x' is not a database. Open raises RegistryError, while ServiceImagePath
// reports an empty string instead.
TEST_F(Registry, AStoreThatIsNoDatabaseIsAnError) {
  ForceDirectories(ExtractFilePath(StorePath()));
  WriteFileBytes(StorePath(), std::string(4096, 'x'));
  EXPECT_THROW(RegistryKey::Open(RegRoot::CurrentUser, "Software"), RegistryError);
  EXPECT_EQ(ServiceImagePath("ZephUpdateService"), "");
}

// The child writes through the registry after fork. The parent's handle then reads the child's
// value and can still write itself.
TEST_F(Registry, AForkedChildWritesThroughItsOwnConnection) {
  RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Fork");
  key.WriteString("parent", "1");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    try {
      RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Fork")
          .WriteString("child", "2");
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  EXPECT_EQ(WaitExitCode(child), 0);
  EXPECT_EQ(key.ReadString("child"), "2");
  key.WriteString("parent", "3");
  EXPECT_EQ(key.ReadString("parent"), "3");
}

// Two spawned writers add 1000 values each to one key, spelling the path in different cases. This
// process opens and lists the key at the same time, and none of those reads may raise an error.
TEST_F(Registry, TwoProcessesWritingAThousandValuesEachIntoOneKeyLoseNone) {
  constexpr int kCount = 1000;
  pid_t a = SpawnProbe({"regwrite", "Software\\Velmora\\Shared", "a", std::to_string(kCount)});
  pid_t b = SpawnProbe({"regwrite", "SOFTWARE\\velmora\\shared", "b", std::to_string(kCount)});
  // This process reads meanwhile, as the shell would while the installer writes.
  size_t seen = 0;
  for (int i = 0; i < 50; ++i) {
    if (auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora\\Shared"))
      seen = std::max(seen, key->ValueNames().size());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(WaitExitCode(a), 0);
  ASSERT_EQ(WaitExitCode(b), 0);

  auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora\\Shared");
  ASSERT_TRUE(key);
  std::vector<std::string> names = key->ValueNames();
  EXPECT_EQ(names.size(), 2u * kCount);
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), 2u * kCount);
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < kCount; ++i)
      ASSERT_EQ(key->ReadString(prefix + std::to_string(i)), "v" + std::to_string(i));
  // Both spellings of the key name reached the one key created first.
  EXPECT_EQ(RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora")->SubKeyNames().size(), 1u);
}

TEST_F(Registry, AWriterKilledInTheMiddleOfAChangeLeavesAReadableStore) {
  // 4 << 20 is 4194304 bytes, which is 1024 pages of 4096 bytes.
  constexpr size_t kSize = 4 << 20;  // a change of a thousand pages
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round uses its own store file, so a log left by an earlier round cannot affect this
    // one.
    std::string store = dir_ + "store" + std::to_string(round) + ".db";
    setenv("VELMORA_REGISTRY", store.c_str(), 1);
    RegistryKey::Create(RegRoot::CurrentUser, "Software\\Velmora\\Churn")
        .WriteString("keep", "安装");

    // Kill the writer once the log holds pages of a change that has not committed. The change
    // may still commit between the look and the kill; then a new writer is tried.
    size_t unfinished = 0;
    // Up to 20 writers are tried. Each one is killed once the quick look sees uncommitted frames,
    // or after 60 seconds.
    for (int attempt = 0; attempt < 20 && unfinished == 0; ++attempt) {
      pid_t writer = SpawnProbe({"regchurn", "Software\\Velmora\\Churn", std::to_string(kSize)});
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!LogEndsInUncommittedFrames(store + "-wal") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      // SIGKILL gives the writer no chance to finish or roll back, so its frames stay in the log.
      kill(writer, SIGKILL);
      int status = 0;
      waitpid(writer, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      // The exact, checksum-verified count decides whether the kill really landed inside a change.
      unfinished = UncommittedFrames(store + "-wal");
    }
    ASSERT_GT(unfinished, 0u) << "no kill landed inside a change";

    // Readable, whole, and writable again at once (the dead writer's lock is gone).
    {
      // A separate connection runs SQLite's integrity check on the store, with the dead writer's
      // frames still in the log.
      Raw check(store);
      EXPECT_EQ(check.One("PRAGMA integrity_check"), "ok");
    }
    auto key = RegistryKey::Open(RegRoot::CurrentUser, "Software\\Velmora\\Churn");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("keep"), "安装");
    // "big" is either absent or whole. A half-written value would show up as the wrong size or as
    // mixed bytes.
    std::string big = key->ReadString("big");
    if (!big.empty()) {
      EXPECT_EQ(big.size(), kSize);
      EXPECT_EQ(big.find_first_not_of(big[0]), std::string::npos) << "a value half written";
    }
    // The write below must succeed at once and must leave "round" as it read before the write.
    uint32_t rounds = key->ReadDWord("round", 0);
    key->WriteString("after", "written");
    EXPECT_EQ(key->ReadString("after"), "written");
    EXPECT_EQ(key->ReadDWord("round", 0), rounds);
  }
}

// ServiceImagePath reads ImagePath from the service's own key under LocalMachine's Services,
// matching the name without regard to case. An unknown service gives an empty string.
TEST_F(Registry, ServiceImagePathIsReadFromTheServicesKey) {
  EXPECT_EQ(ServiceImagePath("ZephUpdateService"), "");
  RegistryKey::Create(RegRoot::LocalMachine,
                      "SYSTEM\\CurrentControlSet\\Services\\ZephUpdateService")
      .WriteString("ImagePath", "/opt/velmora/ZephEnvUpdate/ZephUpdateService");
  EXPECT_EQ(ServiceImagePath("zephupdateservice"), "/opt/velmora/ZephEnvUpdate/ZephUpdateService");
  EXPECT_EQ(ServiceImagePath("Other"), "");
  // The service's own key only: names that would reach other keys are not service names.
  RegistryKey::Create(RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\A\\B")
      .WriteString("ImagePath", "/bin/nested");
  // A name containing a separator, or an empty name, gives an empty string even where such a key
  // exists.
  EXPECT_EQ(ServiceImagePath("A\\B"), "");
  EXPECT_EQ(ServiceImagePath(""), "");
  // Only the machine's key counts.
  RegistryKey::Create(RegRoot::CurrentUser, "SYSTEM\\CurrentControlSet\\Services\\UserOnly")
      .WriteString("ImagePath", "/bin/user");
  EXPECT_EQ(ServiceImagePath("UserOnly"), "");
}
