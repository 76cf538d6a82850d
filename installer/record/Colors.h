#pragma once
// Colours as the system writes them: the description's theme colour and the uninstall record's.
#include <cstdint>
#include <string>

namespace velmora {

using TColor = uint32_t;  // 0x00BBGGRR

// A colour text: "$00BBGGRR" (or another integer form) or a colour name such as "clRed".
// Throws std::invalid_argument for anything else.
TColor StringToColor(const std::string& text);
// The colour's name when it is a standard colour ("clBlack") or a system colour ("clBtnFace"),
// otherwise "$" and eight hexadecimal digits ("$00D47413").
std::string ColorToString(TColor color);
// The red, green and blue a colour shows (0x00BBGGRR): a system colour as a freshly installed
// system shows it.
TColor ColorToRGB(TColor color);

}  // namespace velmora
