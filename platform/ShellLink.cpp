#include "ShellLink.h"

#include "FileStream.h"
#include "Paths.h"
#include "Text.h"

#include <cstdint>
#include <string_view>

namespace velmora {

namespace {

// Header link flags.
constexpr uint32_t HasLinkInfo = 0x02;
constexpr uint32_t HasName = 0x04;
constexpr uint32_t HasWorkingDir = 0x10;
constexpr uint32_t HasArguments = 0x20;
constexpr uint32_t HasIconLocation = 0x40;
constexpr uint32_t IsUnicode = 0x80;

constexpr uint32_t HeaderSize = 0x4C;
constexpr uint32_t LinkInfoHeaderSize = 0x24;  // with the Unicode path offsets
constexpr uint32_t VolumeIdAndLocalBasePath = 0x01;
constexpr uint32_t DriveFixed = 3;

void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutUtf16(std::string& out, std::u16string_view text) {
  for (char16_t c : text) PutU16(out, static_cast<uint16_t>(c));
}

// The link class's identifier {00021401-0000-0000-C000-000000000046} in its stored byte order.
void PutLinkClsid(std::string& out) {
  static constexpr unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.append(reinterpret_cast<const char*>(clsid), sizeof(clsid));
}

// Local target path in ANSI and in UTF-16, on a fixed volume without label or serial number.
std::string LinkInfo(const std::string& target) {
  std::string ansiPath = Utf8ToAnsi(target, Unconvertible::Replace);
  std::u16string widePath = Utf8ToUtf16(target);

  std::string volume;
  constexpr uint32_t volumeSize = 0x10 + 1;  // header and an empty ANSI label
  PutU32(volume, volumeSize);
  PutU32(volume, DriveFixed);
  PutU32(volume, 0);     // serial number
  PutU32(volume, 0x10);  // label offset
  volume.push_back('\0');

  const uint32_t volumeOffset = LinkInfoHeaderSize;
  const uint32_t basePathOffset = volumeOffset + static_cast<uint32_t>(volume.size());
  const uint32_t suffixOffset = basePathOffset + static_cast<uint32_t>(ansiPath.size()) + 1;
  uint32_t unicodeBaseOffset = suffixOffset + 1;
  unicodeBaseOffset += unicodeBaseOffset % 2;  // UTF-16 text starts on an even offset
  const uint32_t unicodeSuffixOffset =
      unicodeBaseOffset + 2 * static_cast<uint32_t>(widePath.size() + 1);
  const uint32_t size = unicodeSuffixOffset + 2;

  std::string out;
  PutU32(out, size);
  PutU32(out, LinkInfoHeaderSize);
  PutU32(out, VolumeIdAndLocalBasePath);
  PutU32(out, volumeOffset);
  PutU32(out, basePathOffset);
  PutU32(out, 0);  // no network share
  PutU32(out, suffixOffset);
  PutU32(out, unicodeBaseOffset);
  PutU32(out, unicodeSuffixOffset);
  out += volume;
  out += ansiPath;
  out.push_back('\0');
  out.push_back('\0');  // empty path suffix
  if (out.size() < unicodeBaseOffset) out.push_back('\0');
  PutUtf16(out, widePath);
  PutU16(out, 0);
  PutU16(out, 0);  // empty Unicode path suffix
  return out;
}

// Counted UTF-16 string data, no terminator; the count field is 16 bits wide.
void PutStringData(std::string& out, const std::string& text) {
  std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() > 0xFFFF) wide.resize(0xFFFF);
  PutU16(out, static_cast<uint16_t>(wide.size()));
  PutUtf16(out, wide);
}

}  // namespace

std::string EncodeShellLink(const ShellLink& link) {
  uint32_t flags = IsUnicode;
  if (!link.path.empty()) flags |= HasLinkInfo;
  if (!link.description.empty()) flags |= HasName;
  if (!link.workingDirectory.empty()) flags |= HasWorkingDir;
  if (!link.arguments.empty()) flags |= HasArguments;
  if (!link.iconLocation.empty()) flags |= HasIconLocation;

  std::string out;
  PutU32(out, HeaderSize);
  PutLinkClsid(out);
  PutU32(out, flags);
  PutU32(out, 0);                         // file attributes
  out.append(3 * 8, '\0');                // creation, access and write times
  PutU32(out, 0);                         // file size
  PutU32(out, link.iconLocation.empty() ? 0 : static_cast<uint32_t>(link.iconIndex));
  PutU32(out, static_cast<uint32_t>(link.showCommand));
  PutU16(out, 0);                         // hot key
  out.append(2 + 4 + 4, '\0');            // reserved

  if (flags & HasLinkInfo) out += LinkInfo(link.path);
  if (flags & HasName) PutStringData(out, link.description);
  if (flags & HasWorkingDir) PutStringData(out, link.workingDirectory);
  if (flags & HasArguments) PutStringData(out, link.arguments);
  if (flags & HasIconLocation) PutStringData(out, link.iconLocation);
  PutU32(out, 0);  // terminal block of the extra data
  return out;
}

bool SaveShellLink(const ShellLink& link, const std::string& folder, const std::string& fileName) {
  if (!IsPlainFileName(fileName)) return false;
  try {
    std::string bytes = EncodeShellLink(link);
    OutputFile file = OutputFile::Create(IncludeTrailingPathDelimiter(folder) + fileName);
    if (!file.WriteAll(bytes.data(), bytes.size())) return false;
    file.Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace velmora
