/*
 * Converts colours between their text form, their stored value and the red, green and blue they
 * show, all from one name table. StringToColor and ColorToString search kColorNames and otherwise
 * fall back to integer parsing or "$" and eight hexadecimal digits. ColorToRGB passes ordinary
 * colours through and looks up system colours in kSystemColors by their low byte.
 */
#include "Colors.h"

#include <cstdio>
#include <iterator>

#include "Text.h"
#include "f_PubLib.h"

namespace velmora {

namespace {

struct ColorName {
  const char* name;
  TColor color;
};
// Some values appear twice (clSilver and clLtGray, clGray and clDkGray), and ColorToString returns
// whichever is listed first.
constexpr ColorName kColorNames[] = {
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},  {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},    {"clPurple", 0x800080},
    {"clTeal", 0x808000},       {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},        {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clLtGray", 0xC0C0C0},     {"clDkGray", 0x808080},  {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},    {"clNone", 0x1FFFFFFF},  {"clDefault", 0x20000000},
    // The system's colours: the high bit set and the index of the system colour.
    {"clScrollBar", 0x80000000},           {"clBackground", 0x80000001},
    {"clActiveCaption", 0x80000002},       {"clInactiveCaption", 0x80000003},
    {"clMenu", 0x80000004},                {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006},         {"clMenuText", 0x80000007},
    {"clWindowText", 0x80000008},          {"clCaptionText", 0x80000009},
    {"clActiveBorder", 0x8000000A},        {"clInactiveBorder", 0x8000000B},
    {"clAppWorkSpace", 0x8000000C},        {"clHighlight", 0x8000000D},
    {"clHighlightText", 0x8000000E},       {"clBtnFace", 0x8000000F},
    {"clBtnShadow", 0x80000010},           {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012},             {"clInactiveCaptionText", 0x80000013},
    {"clBtnHighlight", 0x80000014},        {"cl3DDkShadow", 0x80000015},
    {"cl3DLight", 0x80000016},             {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018},              {"clHotLight", 0x8000001A},
    {"clGradientActiveCaption", 0x8000001B}, {"clGradientInactiveCaption", 0x8000001C},
    {"clMenuHighlight", 0x8000001D},       {"clMenuBar", 0x8000001E},
};

// What the system colours look like on a freshly installed system (0x00BBGGRR), by index.
constexpr TColor kSystemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0,
};

}  // namespace

// Names match in any letter case, so "clwindow" gives 0x80000005. Any other text goes to StrToInt,
// which throws std::invalid_argument for non-numbers, and the cast to TColor wraps a negative
// value.
TColor StringToColor(const std::string& text) {
  for (const ColorName& c : kColorNames)
    if (SameText(text, c.name)) return c.color;
  return static_cast<TColor>(StrToInt(text));
}

TColor ColorToRGB(TColor color) {
  // Only a high byte of exactly 0x80 marks a system colour. Everything else loses its high byte,
  // so clNone (0x1FFFFFFF) shows as 0xFFFFFF.
  if ((color & 0xFF000000) != 0x80000000) return color & 0x00FFFFFF;
  const TColor index = color & 0xFF;
  // For example, 0x8000000F has index 15 and gives 0xF0F0F0. An index beyond the table's 31
  // entries gives black.
  return index < std::size(kSystemColors) ? kSystemColors[index] : 0;
}

std::string ColorToString(TColor color) {
  for (const ColorName& c : kColorNames)
    if (c.color == color) return c.name;
  char text[16];
  // "$" plus eight digits plus the terminator needs 10 of the 16 bytes.
  std::snprintf(text, sizeof(text), "$%08X", color);
  return text;
}

}  // namespace velmora
