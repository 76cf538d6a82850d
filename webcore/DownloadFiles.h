#pragma once
// Names of a download's files: the name the server proposes, made safe for the folder it lands
// in; a free name beside files of that name; the part file the bytes go to until they are whole.
#include <functional>
#include <string>
#include <string_view>

namespace loomhost {

// A file name from the server's proposal that stays in its folder: no folder separators, no
// control characters, no leading dots, not empty ("下载" then).
std::string SafeFileName(std::string_view proposed);

// `name` in `folder`, else "stem (1).ext", "stem (2).ext", ...: the first for which `taken` says no.
std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::function<bool(const std::string& path)>& taken);

// Where the bytes of `finalPath` are written until the download is whole: a failed or cut
// download never leaves a file under the final name.
std::string PartFileName(const std::string& finalPath);

}  // namespace loomhost
