/*
 * Writes a ZIP archive in one forward pass. Each AddData or AddFile compresses a member, writes
 * its local header and body at once, and remembers an Entry. Close then writes the central
 * directory from those entries plus the end record, and reports a failing fclose. offset_ counts
 * every byte written and gives each member's header offset and the directory's start. Because no
 * ZIP64 records are written, members or archives reaching 0xFFFFFFFF bytes and more than 65535
 * members are refused. Without Close the file has no directory.
 */
#include "ZipWrite.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Clock.h"
#include "Paths.h"

namespace velmora {

namespace {

// Version 2.0 needed to extract, the level that covers deflate. It is also the low byte of "made
// by".
constexpr uint16_t kVersion = 20;
// A high byte of 3 marks the archive as made on Unix, which tells readers that the external
// attributes' upper 16 bits hold a Unix mode.
constexpr uint16_t kMadeOnUnix = 3 << 8;
constexpr uint32_t kRegularFile = 0100000;  // S_IFREG
// General-purpose bit 11 marks the name as UTF-8. It is set only when the name has a byte of 0x80
// or more.
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint64_t kLimit = 0xFFFFFFFFu;

// ZIP fields are little-endian: Put16(s, 0x1234) appends 0x34 then 0x12.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Negative window bits give raw deflate, without zlib's header and checksum, as ZIP stores it. The
// buffer is sized by deflateBound so that one Z_FINISH call must finish; any other result throws.
// AddData's size check keeps in.size() within uInt.
std::string Deflate(std::string_view in) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw EZipWriteError("deflate cannot start");
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw EZipWriteError("deflate failed: " + std::to_string(rc));
  return out;
}

}  // namespace

// Opening truncates any existing file. The destructor closes without checking, so only Close
// reports a failed final write.
TZipWrite::TZipWrite(const std::string& fileName)
    : fileName_(fileName), file_(std::fopen(fileName.c_str(), "wb")) {
  if (!file_)
    throw EZipWriteError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
}

TZipWrite::~TZipWrite() {
  if (file_) std::fclose(file_);
}

void TZipWrite::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw EZipWriteError("Cannot write file \"" + fileName_ + "\". " + std::strerror(errno));
  offset_ += bytes.size();
}

// The fields that the local and the central header share, from the version needed to the extra
// field's length.
void TZipWrite::PutHeader(std::string& s, const Entry& e) {
  Put16(s, kVersion);
  Put16(s, IsAscii(e.name) ? 0 : kFlagUtf8);
  Put16(s, e.method);
  Put16(s, e.dosTime);
  Put16(s, e.dosDate);
  Put32(s, e.crc);
  Put32(s, e.packedSize);
  Put32(s, e.unpackedSize);
  Put16(s, static_cast<uint32_t>(e.name.size()));
  Put16(s, 0);  // no extra field
}

void TZipWrite::AddData(const std::string& name, std::string_view data, std::time_t modified, uint32_t mode) {
  // Checked before anything is written: the member's size and its local header's offset must both
  // fit the 32-bit fields.
  if (data.size() >= kLimit || offset_ >= kLimit)
    throw EZipWriteError(name + ": the payload outgrows a ZIP archive without ZIP64");
  const LocalDateTime t = ToLocalDateTime(modified);
  // DOS dates count years from 1980, so earlier times are clamped to 1980 while keeping their
  // month and day. Seconds are stored halved: 13:45:59 becomes (13 << 11) | (45 << 5) | 29.
  const int year = t.year < 1980 ? 0 : t.year - 1980;
  Entry e{.name = name,
          .method = 8,
          .dosTime = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2),
          .dosDate = static_cast<uint16_t>(year << 9 | t.month << 5 | t.day),
          .crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                             static_cast<uInt>(data.size()))),
          .packedSize = 0,
          .unpackedSize = static_cast<uint32_t>(data.size()),
          .offset = static_cast<uint32_t>(offset_),
          .mode = mode & 0777};
  std::string packed = Deflate(data);
  std::string_view body = packed;
  // The member is stored (method 0) when deflate does not shrink it, such as an already compressed
  // or empty file.
  if (packed.size() >= data.size()) {
    e.method = 0;
    body = data;
  }
  e.packedSize = static_cast<uint32_t>(body.size());

  std::string header;
  // Local file header signature. The CRC and sizes go straight into the header, since the whole
  // member is in memory, so no data descriptor follows.
  Put32(header, 0x04034b50);
  PutHeader(header, e);
  header += name;
  Write(header);
  Write(body);
  entries_.push_back(std::move(e));
}

void TZipWrite::AddFile(const std::string& name, const std::string& path) {
  std::error_code ec;
  // A file whose time cannot be read gets the current time. One whose status cannot be read gets
  // mode 0644, since status clears ec on success.
  const auto written = std::filesystem::last_write_time(path, ec);
  const std::time_t modified =
      ec ? std::time(nullptr)
         : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  const auto permissions = std::filesystem::status(path, ec).permissions();
  AddData(name, ReadFileBytes(path), modified,
          ec ? 0644 : static_cast<uint32_t>(permissions & std::filesystem::perms::mask) & 0777);
}

void TZipWrite::Close() {
  // The end record holds the member count in 16 bits.
  if (entries_.size() > 0xFFFF) throw EZipWriteError("too many members for a ZIP archive");
  std::string dir;
  for (const Entry& e : entries_) {
    Put32(dir, 0x02014b50);
    Put16(dir, kMadeOnUnix | kVersion);  // made by
    PutHeader(dir, e);
    Put16(dir, 0);  // comment
    Put16(dir, 0);  // disk
    Put16(dir, 0);  // internal attributes
    // The mode holds only permission bits and is combined with S_IFREG into the upper half: 0755
    // gives 0100755 << 16.
    Put32(dir, (kRegularFile | e.mode) << 16);  // external attributes: the Unix file mode
    Put32(dir, e.offset);
    dir += e.name;
  }
  // The directory's size and offset must fit 32 bits as well.
  if (offset_ + dir.size() >= kLimit)
    throw EZipWriteError("the payload outgrows a ZIP archive without ZIP64");
  std::string end;
  Put32(end, 0x06054b50);
  // Disk number and the disk where the directory starts are both 0 for a single-file archive. Then
  // come the member counts on this disk and in total, the directory's size and offset, and an
  // empty comment.
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(entries_.size()));
  Put16(end, static_cast<uint32_t>(entries_.size()));
  Put32(end, static_cast<uint32_t>(dir.size()));
  Put32(end, static_cast<uint32_t>(offset_));
  Put16(end, 0);
  Write(dir);
  Write(end);
  // file_ is cleared before fclose so the destructor cannot close it a second time, even when
  // fclose fails and this throws.
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0)
    throw EZipWriteError("Cannot write file \"" + fileName_ + "\". " + std::strerror(errno));
}

}  // namespace velmora
