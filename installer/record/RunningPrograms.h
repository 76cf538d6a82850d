#pragma once
// The question both programs ask before they end the installation's running programs.
#include <string>
#include <vector>

#include "InstallerPrompts.h"

namespace velmora {

// The titles as one comma-separated text; a title holding a blank, a comma or a quote is quoted.
std::string CommaText(const std::vector<std::string>& items);

// Asks whether the programs of `titles` may be ended so that `task` ("安装", "卸载") can go on;
// `task` is also the box's caption.
bool AskToEndRunning(IInstallerPrompts& prompts, const std::vector<std::string>& titles, const std::string& task);

}  // namespace velmora
