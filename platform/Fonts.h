#pragma once
// Fonts installed for the current user.
#include <string>
#include <vector>

namespace velmora {

// The user's font folder ($XDG_DATA_HOME/fonts/), with a trailing separator.
std::string UserFontDir();

// Copies a font file into the user's font folder (created when missing), replacing a file of the
// same name; false when it could not be copied.
bool InstallUserFont(const std::string& fontFile);

// The family names of every font installed for the screen, each once, as fontconfig knows them
// now (fonts installed since the program started included); localized names too.
std::vector<std::string> ScreenFontNames();

// Makes fonts installed meanwhile visible to the programs started from now on (fontconfig's
// cache of the user's font folder); false when the cache could not be refreshed.
bool RefreshFontCache();

}  // namespace velmora
