#include "ZipRead.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Clock.h"
#include "FileStream.h"
#include "MappedFile.h"
#include "Paths.h"
#include "TargetFolder.h"
#include "Text.h"

namespace velmora {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kEndSearch = 128;  // positions tried for the end record, last one first
constexpr uint16_t kFlagDescriptor = 1u << 3;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr size_t kBufferSize = 64 * 1024;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool HasSignature(std::string_view bytes, uint32_t sig) {
  const char s[4] = {static_cast<char>(sig & 0xFF), static_cast<char>(sig >> 8 & 0xFF),
                     static_cast<char>(sig >> 16 & 0xFF), static_cast<char>(sig >> 24)};
  return bytes.find(std::string_view(s, 4)) != std::string_view::npos;
}

std::string MemberName(std::string_view raw, uint16_t flags) {
  std::string name = (flags & kFlagUtf8)
                         ? std::string(raw)
                         : ConvertText(raw, AnsiCodePage(), "UTF-8", Unconvertible::Replace);
  return NormalizeSeparators(name);
}

// libdeflate's CRC-32 runs on the processor's carry-less multiply: several times zlib's.
uint32_t Crc(uint32_t crc, const unsigned char* data, uint64_t n) { return libdeflate_crc32(crc, data, n); }

void Write(OutputFile& out, const std::string& path, const void* data, size_t n) {
  if (!out.WriteAll(data, n))
    throw EZipError("Cannot write file \"" + path + "\". " + std::strerror(errno));
}

// Inflates raw deflate data, handing each piece to `sink`; stops soon after `limit` bytes, so a
// member that lies about its size cannot fill the disk. Returns the bytes produced; `crc` is theirs.
uint64_t Inflate(const unsigned char* in, uint64_t inSize, uint64_t limit,
                 const std::function<void(const unsigned char*, size_t)>& sink, uint32_t& crc) {
  z_stream zs{};
  int rc = inflateInit2(&zs, -MAX_WBITS);
  if (rc != Z_OK) throw EZipError("Error " + std::to_string(rc) + " during zip/deflate process");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  static thread_local unsigned char buffer[kBufferSize];
  uint64_t produced = 0;
  uint64_t left = inSize;
  zs.next_in = const_cast<unsigned char*>(in);
  do {
    if (zs.avail_in == 0 && left > 0) {
      zs.avail_in = static_cast<uInt>(std::min<uint64_t>(left, 1u << 30));
      left -= zs.avail_in;
    }
    zs.next_out = buffer;
    zs.avail_out = kBufferSize;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END)
      throw EZipError("Error " + std::to_string(rc) + " during zip/deflate process");
    size_t n = kBufferSize - zs.avail_out;
    crc = Crc(crc, buffer, n);
    sink(buffer, n);
    produced += n;
    if (produced > limit) break;
  } while (rc != Z_STREAM_END);
  return produced;
}

void CheckData(const TZipEntry& e, uint64_t produced, uint32_t crc) {
  if (produced != e.unpackedSize) throw EZipError("size does not match");
  if (crc != e.crc32) throw EZipError("CRC error");
}

// What a Unix member that is no plain file is ("a symbolic link"), or "" for a file. A link's data
// is its target's name: written as a file it would install a broken program file, followed it
// would lead out of the folder.
std::string UnwrittenKind(uint32_t unixMode) {
  switch (unixMode & 0170000) {
    case 0: case 0100000: return {};
    case 0120000: return "a symbolic link";
    default: return "a special file";
  }
}

}  // namespace

TZipRead::TZipRead(const std::string& fileName) {
  try {
    file_ = std::make_unique<MappedFile>(fileName);
  } catch (const MappedFileError&) {
    throw EZipError("Missing File");
  }
  ReadDirectory();  // the mapping goes with file_ when this throws
}

TZipRead::~TZipRead() = default;

void TZipRead::ReadDirectory() {
  const unsigned char* data = file_->Data();
  const uint64_t size = file_->Size();
  if (!HasSignature(file_->Bytes(), kLocalSig) && !HasSignature(file_->Bytes(), kEndSig))
    throw EZipError("No ZIP header found");

  uint64_t endPos = 0;
  bool found = false;
  for (size_t i = 0; i < kEndSearch && size >= kEndSize + i && !found; ++i) {
    endPos = size - kEndSize - i;
    found = Get32(data + endPos) == kEndSig;
  }
  if (!found) throw EZipError("ZIP format");

  const unsigned char* end = data + endPos;
  const uint16_t count = Get16(end + 10);
  const uint32_t dirSize = Get32(end + 12);
  const uint32_t dirOffset = Get32(end + 16);
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF)
    throw EZipError("ZIP64 format not supported");
  // Offsets count from the archive's own start, which lies after any data put in front of it.
  if (uint64_t{dirSize} + dirOffset > endPos) throw EZipError("ZIP format");
  const uint64_t base = endPos - dirSize - dirOffset;

  uint64_t pos = base + dirOffset;
  for (uint16_t i = 0; i < count; ++i) {
    if (pos + kCentralSize > endPos) throw EZipError("ZIP format");
    const unsigned char* c = data + pos;
    if (Get32(c) != kCentralSig) throw EZipError("ZIP format");
    const uint16_t nameLen = Get16(c + 28);
    const uint64_t next = pos + kCentralSize + nameLen + Get16(c + 30) + Get16(c + 32);
    if (next > endPos) throw EZipError("ZIP format");

    TZipEntry e;
    e.name = MemberName({reinterpret_cast<const char*>(c + kCentralSize), nameLen}, Get16(c + 8));
    pos = next;
    if (!e.name.empty() && e.name.back() == PathDelim) continue;  // folder entry

    e.method = Get16(c + 10);
    e.dosTime = Get16(c + 12);
    e.dosDate = Get16(c + 14);
    e.crc32 = Get32(c + 16);
    e.packedSize = Get32(c + 20);
    e.unpackedSize = Get32(c + 24);
    constexpr int kHostUnix = 3;
    if (Get16(c + 4) >> 8 == kHostUnix) e.unixMode = Get32(c + 38) >> 16;

    const uint64_t local = base + Get32(c + 42);
    if (local + kLocalSize > endPos) throw EZipError("ZIP format");
    const unsigned char* l = data + local;
    if (Get32(l) != kLocalSig) throw EZipError("ZIP format");
    const uint16_t localFlags = Get16(l + 6);
    const uint32_t localCrc = Get32(l + 14), localPacked = Get32(l + 18),
                   localUnpacked = Get32(l + 22);
    if (localPacked == 0xFFFFFFFF || localUnpacked == 0xFFFFFFFF || e.packedSize == 0xFFFFFFFF ||
        e.unpackedSize == 0xFFFFFFFF)
      throw EZipError("ZIP64 format not supported");
    if ((localFlags & kFlagDescriptor) && (localCrc || localPacked || localUnpacked))
      throw EZipError("ZIP extended format");
    if (e.method != 0 && e.method != 8)
      throw EZipError("Unsupported compression method " + std::to_string(e.method) + " for " +
                      e.name);
    e.dataOffset = local + kLocalSize + Get16(l + 26) + Get16(l + 28);
    if (e.dataOffset + e.packedSize > endPos) throw EZipError("ZIP format");
    entries_.push_back(std::move(e));
  }
}

struct TZipRead::Writing {
  explicit Writing(const std::string& folder) : target(folder) {}

  // Converting a DOS time consults the time zone, which costs a system call each time; the members
  // of one archive share a few times.
  std::time_t TimeOf(const TZipEntry& e) {
    auto [it, added] = times.try_emplace(uint32_t{e.dosDate} << 16 | e.dosTime);
    if (added) it->second = DosDateTimeToTime(e.dosDate, e.dosTime);
    return it->second;
  }

  TargetFolder target;
  std::unordered_map<uint32_t, std::time_t> times;
};

TZipRead::Ready TZipRead::Prepare(const TZipEntry& e, Block block) const {
  Ready ready;
  try {
    const unsigned char* in = file_->Data() + e.dataOffset;
    if (e.method == 0) {
      CheckData(e, e.packedSize, Crc(0, in, e.packedSize));
    } else if (e.unpackedSize > kHoldLimit) {
      ready.stream = true;
    } else {
      // Held whole, the member is inflated in one call of libdeflate, which is about twice as
      // fast as zlib's stream; more bytes than the member claims do not fit.
      static thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
          libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
      if (!inflater) throw std::bad_alloc();
      if (!block.data) block.data = std::make_unique_for_overwrite<unsigned char[]>(kHoldLimit);
      block.touched = std::max<size_t>(block.touched, e.unpackedSize);
      ready.block = std::move(block);
      switch (libdeflate_deflate_decompress(inflater.get(), in, e.packedSize, ready.block.data.get(), e.unpackedSize,
                                            &ready.size)) {
        case LIBDEFLATE_SUCCESS: break;
        case LIBDEFLATE_INSUFFICIENT_SPACE: throw EZipError("size does not match");
        default: throw EZipError("Error " + std::to_string(Z_DATA_ERROR) + " during zip/deflate process");
      }
      CheckData(e, ready.size, Crc(0, ready.block.data.get(), ready.size));
    }
  } catch (const std::exception& ex) {
    ready.error = ex.what();
  }
  return ready;
}

void TZipRead::WriteMember(const TZipEntry& e, Writing& writing, const std::string& relative, const Ready& ready) {
  OutputFile out = writing.target.CreateFile(relative, e.unixMode & 0777);
  const std::string path = writing.target.Root() + relative;
  if (ready.stream) {
    uint32_t crc = 0;
    const uint64_t produced = Inflate(file_->Data() + e.dataOffset, e.packedSize, e.unpackedSize,
                                      [&](const unsigned char* p, size_t n) { Write(out, path, p, n); }, crc);
    CheckData(e, produced, crc);
  } else if (e.method == 0) {
    Write(out, path, file_->Data() + e.dataOffset, e.packedSize);
  } else {
    Write(out, path, ready.block.data.get(), ready.size);
  }
  // A time that cannot be set leaves the member as written.
  if (e.dosDate || e.dosTime) out.SetModificationTime(writing.TimeOf(e));
}

std::string TZipRead::Extract(int index, Writing& writing, const Ready& ready) {
  const TZipEntry& e = entries_.at(static_cast<size_t>(index));
  const std::string relative = ContainedPath(e.name);
  if (relative.empty()) return e.name + ": refused, its path leaves the destination folder";
  if (std::string kind = UnwrittenKind(e.unixMode); !kind.empty())
    return e.name + ": refused, " + kind + " is not installed, only files and folders";
  if (!ready.error.empty()) return e.name + ": " + ready.error;
  try {
    WriteMember(e, writing, relative, ready);
    return {};
  } catch (const std::exception& ex) {
    return e.name + ": " + ex.what();
  }
}

bool TZipRead::UnZipFile(int index, const std::string& folder) {
  Writing writing(folder);
  std::string error = Extract(index, writing, Prepare(entries_.at(static_cast<size_t>(index)), {}));
  if (error.empty()) return true;
  lastError_ = std::move(error);
  return false;
}

int TZipRead::ExtractAllEntries(const std::string& folder) {
  // Workers inflate and check members ahead, in archive order, holding at most about kWindow
  // bytes; this thread writes them in archive order, so that the first failure stops it with
  // nothing after it written, as one by one. Each side is woken only when it can go on: the
  // writer when its member is ready, the workers when what is held ahead has half gone or the
  // writer waits for a member nobody took yet.
  Writing writing(folder);
  const size_t count = entries_.size();
  std::vector<std::optional<Ready>> ready(count);
  std::vector<Block> spare;  // blocks of members written, for the next ones
  uint64_t spareBytes = 0;
  std::mutex mutex;
  std::condition_variable filled, room;
  size_t next = 0, writingAt = 0;
  uint64_t held = 0;
  bool stop = false;
  // The spare block with the fewest pages used that holds the member without new ones, else the
  // one with the most.
  const auto takeBlock = [&](const TZipEntry& e) {
    Block block;
    if (e.method == 0 || e.unpackedSize > kHoldLimit || spare.empty()) return block;
    auto best = spare.begin();
    for (auto it = spare.begin(); it != spare.end(); ++it) {
      const bool fits = it->touched >= e.unpackedSize, bestFits = best->touched >= e.unpackedSize;
      if (fits ? !bestFits || it->touched < best->touched : !bestFits && it->touched > best->touched) best = it;
    }
    block = std::move(*best);
    spareBytes -= block.touched;
    *best = std::move(spare.back());
    spare.pop_back();
    return block;
  };
  const size_t workers = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
  // Members prepared ahead of the writing at most: more would only put more memory in use.
  const size_t ahead = 4 * workers;
  const auto mayPrepare = [&] {
    return stop || next >= count || next == writingAt || (held < kWindow && next - writingAt < ahead);
  };
  auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      room.wait(lock, mayPrepare);
      if (stop || next >= count) return;
      const size_t i = next++;
      Block block = takeBlock(entries_[i]);
      lock.unlock();
      Ready r = Prepare(entries_[i], std::move(block));
      lock.lock();
      held += r.block.touched;
      ready[i] = std::move(r);
      if (i == writingAt) filled.notify_one();
    }
  };

  int failed = -1;
  std::vector<std::jthread> pool;
  while (pool.size() < workers) pool.emplace_back(work);
  for (size_t i = 0; i < count; ++i) {
    Ready r;
    {
      std::unique_lock lock(mutex);
      writingAt = i;
      if (next == i || (held < kWindow / 2 && next - i <= ahead / 2)) room.notify_all();
      filled.wait(lock, [&] { return ready[i].has_value(); });
      r = std::move(*ready[i]);
      ready[i].reset();
    }
    std::string error = Extract(static_cast<int>(i), writing, r);
    {
      std::lock_guard lock(mutex);
      held -= r.block.touched;
      if (r.block.data && spareBytes + r.block.touched <= kWindow) {
        spareBytes += r.block.touched;
        spare.push_back(std::move(r.block));
      }
    }
    if (!error.empty()) {
      failed = static_cast<int>(i);
      lastError_ = std::move(error);
      break;
    }
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
    room.notify_all();
  }
  return failed;  // the pool ends here
}

}  // namespace velmora
