#pragma once
// Reader of the installer's ZIP payload: stored and deflated members, no ZIP64, no encryption.
// The archive may follow other data (an executable stub); the file stays mapped while the
// reader lives.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

class MappedFile;

// Raised from the constructor with the reader's own failure texts ("ZIP format", ...).
class EZipError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TZipEntry {
  std::string name;  // UTF-8, "/" between parts, as stored in the archive
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc32 = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint64_t dataOffset = 0;  // of the member's data in the mapped file
  // Type and permission bits of a member archived on Unix, else 0. A file is written with the
  // executable bits kept but never group or world write, within the umask; a link or special file
  // is refused.
  uint32_t unixMode = 0;
};

class TZipRead {
public:
  explicit TZipRead(const std::string& fileName);
  ~TZipRead();
  TZipRead(const TZipRead&) = delete;
  TZipRead& operator=(const TZipRead&) = delete;

  // File members only; folder entries are not listed.
  const std::vector<TZipEntry>& Entries() const { return entries_; }
  int Count() const { return static_cast<int>(entries_.size()); }

  // Writes member `index` below `folder`; false with LastError() ("<member>: <reason>") set when
  // it was refused (its path leaves the folder; a symbolic link, as "zip -y" stores one: "<member>:
  // refused, a symbolic link is not installed, only files and folders") or its data did not
  // check out. A member too big to be held may stay behind
  // partly written.
  bool UnZipFile(int index, const std::string& folder);
  // Writes every member below `folder`, stopping at the first failure: -1 when all were
  // written, otherwise the index of the member that failed. Members are inflated on every core.
  int ExtractAllEntries(const std::string& folder);
  const std::string& LastError() const { return lastError_; }

private:
  // Room for any held member's inflated bytes, handed from member to member during an extraction
  // so that inflating does not fault in fresh pages every time; only the pages once used count.
  struct Block {
    std::unique_ptr<unsigned char[]> data;  // kHoldLimit bytes
    size_t touched = 0;                     // bytes at its start that held a member
  };
  // A member's bytes inflated and checked before it is written (a stored member is checked where
  // it lies in the mapping; one too big to hold is inflated while it is written): the failure
  // text or "".
  struct Ready {
    std::string error;
    Block block;
    size_t size = 0;  // of the member's bytes in the block
    bool stream = false;
  };
  struct Writing;  // what one extraction keeps from member to member
  static constexpr uint64_t kHoldLimit = 16u << 20;  // bigger deflated members are not held
  static constexpr uint64_t kWindow = 16u << 20;     // bytes held ahead of the writing

  void ReadDirectory();
  Ready Prepare(const TZipEntry& entry, Block block) const;
  void WriteMember(const TZipEntry& entry, Writing& writing, const std::string& relative, const Ready& ready);
  // Writes member `index` below the extraction's folder; the failure text or "".
  std::string Extract(int index, Writing& writing, const Ready& ready);

  std::unique_ptr<MappedFile> file_;
  std::vector<TZipEntry> entries_;
  std::string lastError_;
};

}  // namespace velmora
