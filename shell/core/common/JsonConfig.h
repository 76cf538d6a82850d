#pragma once
// The shell's own reading of its JSON configuration files (Config/EnviParams.cfg,
// Config/DyncParams.cfg): one object per section at the top level.
#include <string>

namespace velmora::shell {

// The value of `key` in `section` of `file` as trimmed text. Section and key compare without
// regard to case, the first match wins. A missing file, section or key, a section that is no
// object, a file that does not parse or an empty value answer `def`.
std::string ReadJsonConfig(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& def);

}  // namespace velmora::shell
