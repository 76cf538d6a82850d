// The resource table's format: reading and writing it needs no OS service.
#include "Resources.h"

#include "Text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velmora {

namespace {

// ReadPart takes a file to have resources only when its last 8 bytes equal these.
constexpr char kMagic[8] = {'V', 'E', 'L', 'M', 'R', 'S', 'R', 'C'};
constexpr uint32_t kFormat = 1;
// Part size 8, table offset 8, table size 4, format 4 and magic 8: 32 bytes.
constexpr size_t kTrailerSize = 8 + 8 + 4 + 4 + 8;

// Appends the low `bytes` bytes of v, least significant first; higher bytes are dropped, e.g.
// Put(s, 0x0102, 2) appends 0x02 then 0x01.
void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Cursor over a byte view; every read checks bounds first and throws ResourceError naming the file
// instead of reading past the end. It keeps references to the bytes and the file name, so both
// must outlive it.
class Reader {
public:
  Reader(std::string_view bytes, const std::string& file) : bytes_(bytes), file_(file) {}
  // Little-endian; size is 2, 4 or 8 here, never more than 8.
  uint64_t Get(int size) {
    Need(static_cast<size_t>(size));
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
      v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += static_cast<size_t>(size);
    return v;
  }
  // A u16 byte count followed by that many bytes.
  std::string Text() {
    size_t n = static_cast<size_t>(Get(2));
    Need(n);
    std::string s(bytes_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

private:
  void Need(size_t n) {
    // pos_ never exceeds the size, so this subtraction cannot wrap.
    if (bytes_.size() - pos_ < n)
      throw ResourceError("The resource table of " + file_ + " is damaged.");
  }
  std::string_view bytes_;
  const std::string& file_;
  size_t pos_ = 0;
};

[[noreturn]] void Damaged(const std::string& file) {
  throw ResourceError("The resource table of " + file + " is damaged.");
}

// Reads exactly size bytes from offset; a short read throws.
std::string ReadAt(std::ifstream& in, uint64_t offset, uint64_t size, const std::string& file) {
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    throw ResourceError("Cannot read " + file + ".");
  return bytes;
}

struct Part {
  uint64_t start = 0;  // offset of the resource part in the file
  std::vector<ResourceEntry> entries;
};

// The resource part of an open file; no entries and start = file size when it has none.
Part ReadPart(std::ifstream& in, const std::string& file) {
  in.seekg(0, std::ios::end);
  auto end = in.tellg();
  if (end < 0) throw ResourceError("Cannot read " + file + ".");
  uint64_t fileSize = static_cast<uint64_t>(end);
  Part part{fileSize, {}};
  // Too short to hold a trailer: no resources, and the part starts at the file's end.
  if (fileSize < kTrailerSize) return part;
  std::string trailer = ReadAt(in, fileSize - kTrailerSize, kTrailerSize, file);
  // Without the magic the file simply has no resources.
  if (std::memcmp(trailer.data() + kTrailerSize - 8, kMagic, 8) != 0) return part;

  Reader t(trailer, file);
  uint64_t partSize = t.Get(8), tableOffset = t.Get(8), tableSize = t.Get(4), format = t.Get(4);
  if (format != kFormat)
    throw ResourceError("The resource table of " + file + " has format " + std::to_string(format) +
                        "; this program reads format " + std::to_string(kFormat) + ".");
  // The part must fit in the file and hold a trailer, and the table must fill exactly the gap
  // between its offset and the trailer; e.g. partSize 100 and tableOffset 40 require tableSize 28.
  if (partSize > fileSize || partSize < kTrailerSize || tableOffset > partSize ||
      tableSize != partSize - kTrailerSize - tableOffset)
    Damaged(file);
  part.start = fileSize - partSize;

  std::string table = ReadAt(in, part.start + tableOffset, tableSize, file);
  Reader r(table, file);
  // Entries are read in stored order, which Find's first-match rule depends on.
  uint64_t count = r.Get(4);
  for (uint64_t i = 0; i < count; ++i) {
    ResourceEntry e;
    e.type = r.Text();
    e.name = r.Text();
    e.language = static_cast<uint16_t>(r.Get(2));
    uint64_t offset = r.Get(8);
    e.size = r.Get(8);
    // Each resource must lie in the bytes before the table; comparing against the remainder avoids
    // overflowing offset + size.
    if (offset > tableOffset || e.size > tableOffset - offset) Damaged(file);
    // Stored offsets count from the part's start; entries keep file offsets.
    e.offset = part.start + offset;
    part.entries.push_back(std::move(e));
  }
  // Bytes left after the last entry mean the count and table disagree.
  if (!r.AtEnd()) Damaged(file);
  return part;
}

std::ifstream OpenForReading(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ResourceError("Cannot open " + file + ": " + std::strerror(errno) + ".");
  return in;
}

}  // namespace

ResourceTable ResourceTable::ReadFrom(const std::string& file) {
  std::ifstream in = OpenForReading(file);
  ResourceTable table;
  table.file_ = file;
  // Only the entries are kept; the part's start matters to WriteResources alone.
  table.entries_ = ReadPart(in, file).entries;
  return table;
}

const ResourceEntry* ResourceTable::Find(std::string_view type, std::string_view name,
                                         std::optional<uint16_t> language) const {
  // Linear scan; with no language given, an entry of any language matches.
  for (const auto& e : entries_)
    if (SameText(e.type, type) && SameText(e.name, name) && (!language || e.language == *language))
      return &e;
  return nullptr;
}

std::string ResourceTable::Read(const ResourceEntry& entry) const {
  // The file is reopened by name for each read, so the table holds no open stream.
  std::ifstream in = OpenForReading(file_);
  return ReadAt(in, entry.offset, entry.size, file_);
}

std::optional<std::string> LoadProgramResource(std::string_view type, std::string_view name) {
  ResourceTable table = ResourceTable::OfProgram();
  const ResourceEntry* entry = table.Find(type, name);
  if (!entry) return std::nullopt;
  return table.Read(*entry);
}

void WriteResources(const std::string& file, const std::vector<ResourceData>& resources) {
  std::string data, table;
  Put(table, resources.size(), 4);
  for (const auto& r : resources) {
    if (r.type.empty() || r.name.empty() || r.type.size() > 0xFFFF || r.name.size() > 0xFFFF)
      throw ResourceError("A resource needs a type and a name of 1 to 65535 bytes.");
    Put(table, r.type.size(), 2);
    table += r.type;
    Put(table, r.name.size(), 2);
    table += r.name;
    Put(table, r.language, 2);
    // Offset relative to the resource bytes: their length before this resource is appended.
    Put(table, data.size(), 8);
    Put(table, r.bytes.size(), 8);
    data += r.bytes;
  }
  if (table.size() > 0xFFFFFFFFu) throw ResourceError("The resource table is too large.");
  std::string trailer;
  Put(trailer, data.size() + table.size() + kTrailerSize, 8);
  // The table directly follows the resource bytes, so its offset within the part is their length.
  Put(trailer, data.size(), 8);
  Put(trailer, table.size(), 4);
  Put(trailer, kFormat, 4);
  trailer.append(kMagic, sizeof(kMagic));

  uint64_t keep;
  {
    std::ifstream in = OpenForReading(file);
    // Where any earlier part begins, or the file size when there is none, so truncating there
    // removes old resources only.
    keep = ReadPart(in, file).start;
  }
  std::error_code ec;
  std::filesystem::resize_file(file, keep, ec);
  if (ec) throw ResourceError("Cannot write " + file + ": " + ec.message() + ".");
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) throw ResourceError("Cannot write " + file + ": " + std::strerror(errno) + ".");
  // Data, table, then trailer: the layout ReadPart expects.
  out << data << table << trailer;
  if (!out.flush()) throw ResourceError("Cannot write " + file + ".");
}

}  // namespace velmora
