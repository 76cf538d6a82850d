#pragma once
// The 7z package reader: a thin binding over 7-Zip's own library, loaded at run time, used
// through its published plug-in interface. Opens a package, lists its items and extracts them all.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmora {

// Raised for every failure of the library or of the binding; the text is the system's.
class SevenZipError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ClassId {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};

// {23170F69-40C1-278A-1000-000110070000}
inline constexpr ClassId CLSID_CFormat7z = {0x23170F69, 0x40C1, 0x278A,
                                            {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

class I7zInArchive {
public:
  virtual ~I7zInArchive() = default;
  virtual void OpenArchiveFile(const std::string& fileName) = 0;
  virtual uint32_t ItemCount() = 0;
  virtual std::string ItemPathAt(uint32_t index) = 0;  // UTF-8, "/" between folders
  virtual bool ItemIsFolderAt(uint32_t index) = 0;
  // Writes every file item under the folder, replacing existing files. Folders are not created
  // for their own sake, no password is ever given. An item that fails the library's check (CRC,
  // data) fails the extraction with its name and the library's result ("The archive item "<path>"
  // is damaged: CRC Failed (result 3)"); so does an item that would land outside the folder. Link
  // items are not written.
  virtual void ExtractAllToFolder(const std::string& folder) = 0;
};

// Which program's rule finds the library file.
enum class SevenZipLookup {
  Installer,  // the folder exactly as passed, then the library's file name
  Shell,      // the folder (with a separator), "Resource/" tried first; empty: the system's search
};

// The library's file name on this system.
std::string SevenZipLibraryName();

std::shared_ptr<I7zInArchive> CreateArchiveReader(const ClassId& formatId, const std::string& folder,
                                                  SevenZipLookup lookup = SevenZipLookup::Installer);

}  // namespace velmora
