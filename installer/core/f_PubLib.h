#pragma once
// Path, process and archive helpers that the installer's units share.
#include <string>

#include "Clock.h"

namespace velmora {

// The system drive, without a trailing separator.
std::string GetSystemDrive();
// The maker's common folder on the system drive, created when missing.
std::string GetCommonDir();

// Parses "yyyy-MM-dd hh:mm:ss" (the time, or its seconds, may be left out); throws
// std::invalid_argument for anything else.
LocalDateTime StrToDateTimeStd(const std::string& text);

// Unpacks every member of a ZIP file below `destDir`. False with `errorText` set when the
// archive cannot be read or a member cannot be written.
bool ExpandZipfile(const std::string& zipFile, const std::string& destDir, std::string& errorText);

}  // namespace velmora
