/*
 * Builds a ZIP archive in memory for tests. Each member's local header and data go into a body
 * buffer, and its central entry goes into a directory buffer. An end record pointing at the
 * directory closes the archive. Member switches bend single fields, such as zeroed local sizes, a
 * wrong CRC or local ZIP64 markers, to make archives that ordinary writers avoid.
 */
#include "ZipFixture.h"

#include <zlib.h>

namespace velmora::testing {

namespace {

void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

std::string Deflate(const std::string& in) {
  z_stream zs{};
  // Negative window bits give raw deflate, with no zlib header or checksum, which is the form ZIP
  // stores; deflateBound sizes the output so that one Z_FINISH call ends the stream.
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string BuildZip(const std::vector<ZipMember>& members, const std::string& comment) {
  std::string body, dir;
  for (const ZipMember& m : members) {
    const std::string packed = m.method == 8 ? Deflate(m.data) : m.data;
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    // Flipping the low bit spoils the CRC alike in the central entry, the local header and the
    // descriptor.
    if (m.badCrc) crc ^= 1;
    const uint16_t flags = m.flags | (m.descriptor ? 8 : 0);
    const bool zeroLocal = m.descriptor && !m.descriptorFilled;
    auto header = [&](std::string& s, bool local) {
      if (!local) Put16(s, 20);
      Put16(s, 20), Put16(s, flags), Put16(s, m.method), Put16(s, m.dosTime), Put16(s, m.dosDate);
      const bool zero = local && zeroLocal;
      // Only the local header gets the 0xFFFFFFFF sizes; the central entry keeps the real ones.
      const uint32_t size64 = local && m.zip64Marker ? 0xFFFFFFFF : 0;
      Put32(s, zero ? 0 : crc);
      Put32(s, zero ? 0 : size64 ? size64 : uint32_t(packed.size()));
      Put32(s, zero ? 0 : size64 ? size64 : uint32_t(m.data.size()));
      Put16(s, uint32_t(m.name.size())), Put16(s, 0);
    };
    Put32(dir, 0x02014b50);
    header(dir, false);
    // Comment length, disk, internal and external attributes stay zero, so no Unix mode is
    // recorded; the offset is body.size() taken before this member's local header is appended.
    Put16(dir, 0), Put16(dir, 0), Put16(dir, 0), Put32(dir, 0), Put32(dir, uint32_t(body.size()));
    dir += m.name;
    Put32(body, 0x04034b50);
    header(body, true);
    body += m.name + packed;
    if (m.descriptor)
      Put32(body, 0x08074b50), Put32(body, crc), Put32(body, uint32_t(packed.size())),
          Put32(body, uint32_t(m.data.size()));
  }
  std::string end;
  Put32(end, 0x06054b50), Put16(end, 0), Put16(end, 0);
  Put16(end, uint32_t(members.size())), Put16(end, uint32_t(members.size()));
  Put32(end, uint32_t(dir.size())), Put32(end, uint32_t(body.size()));
  Put16(end, uint32_t(comment.size()));
  return body + dir + end + comment;
}

}  // namespace velmora::testing
