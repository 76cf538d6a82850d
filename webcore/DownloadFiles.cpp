/*
 * Turns a server's proposed name into one that stays in its folder, finds a free name by
 * numbering, and derives the part file's name. Whether a path is taken is left to the caller's
 * `taken` check, so these functions do not look at the disk themselves.
 */
#include "DownloadFiles.h"

namespace loomhost {

std::string SafeFileName(std::string_view proposed) {
  std::string name;
  for (const char c : proposed) {
    const auto byte = static_cast<unsigned char>(c);
    // Separators, control bytes and DEL each become '_', so "a/b" turns into "a_b"; bytes of 0x80
    // and above pass unchanged, which keeps UTF-8 names whole.
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) name += '_';
    else name += c;
  }
  // A leading dot would hide the file (or be "." or "..").
  const size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name.empty() ? std::string("下载") : name;
}

std::string FreeFileName(const std::string& folder, const std::string& name,
                         const std::function<bool(const std::string&)>& taken) {
  if (!taken(folder + name)) return folder + name;
  const size_t dot = name.rfind('.');
  // dot > 0 keeps a name like ".bashrc" whole as its stem; "report.tar.gz" splits only at the last
  // dot and gives "report.tar (1).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  // The loop ends only when `taken` says no to a candidate.
  for (int n = 1;; ++n) {
    const std::string candidate = folder + stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

std::string PartFileName(const std::string& finalPath) { return finalPath + ".part"; }

}  // namespace loomhost
