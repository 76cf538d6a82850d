#pragma once
// Path, process and archive helpers that the installer's units share.
#include <cstdint>
#include <string>

#include "Clock.h"

namespace velmora {

// The system drive, without a trailing separator.
std::string GetSystemDrive();
// The maker's common folder on the system drive, created when missing.
std::string GetCommonDir();

// The working folder of the installer program at `programPath`: the path with its extension
// replaced by "_RES", with a trailing separator.
std::string WorkDirOf(const std::string& programPath);

// The background update service's folder: worked out on the first call, kept for the run.
std::string GetUpdateServiceDir();
// The same look-up done anew: the service's program folder, else the update product's AppPath
// in the registry, else its Apppath in the shared installpath.ini, else the fixed folder on the
// system drive, else the installer's own folder; with a trailing separator unless empty.
std::string FindUpdateServiceDir();

// Removes a folder with everything in it; what cannot be removed is logged and skipped. Links
// are removed, never followed.
void DeleteDir(const std::string& folder);

// The system's integer text: optional sign, then decimal digits or "$"/"0x" and hex digits,
// within 32 bits (hex may use all of them). Throws std::invalid_argument for anything else.
int64_t StrToInt(const std::string& text);

// Parses "yyyy-MM-dd hh:mm:ss" (the time, or its seconds, may be left out); throws
// std::invalid_argument for anything else.
LocalDateTime StrToDateTimeStd(const std::string& text);

// Unpacks every member of a ZIP file below `destDir`. False with `errorText` set when the
// archive cannot be read or a member cannot be written.
bool ExpandZipfile(const std::string& zipFile, const std::string& destDir, std::string& errorText);

}  // namespace velmora
