#pragma once
// Text encodings at the program's edges. Inside the program every text is UTF-8; the system
// stores ANSI text (the code page of AnsiCodePage()) in INI files, logs and buffers handed to
// closed libraries, and UTF-16 where it speaks wide text.
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// Raised when bytes do not convert; the message names the code pages and the byte offset.
class TextConversionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What to do with a character that the target code page lacks.
enum class Unconvertible { Fail, Replace };

// The ANSI code page: $VELMORA_CODEPAGE, "GBK" when unset.
std::string AnsiCodePage();

std::string Utf8ToAnsi(std::string_view utf8, Unconvertible mode = Unconvertible::Fail);
std::string AnsiToUtf8(std::string_view ansi, Unconvertible mode = Unconvertible::Fail);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Conversion between any two code pages known to the system's converter.
std::string ConvertText(std::string_view bytes, const std::string& from, const std::string& to,
                        Unconvertible mode = Unconvertible::Fail);

// Case rules of the system: ASCII letters fold, every other byte compares as it is.
char LowerAscii(char c);
std::string LowerAscii(std::string_view text);
std::string UpperAscii(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
bool EndsText(std::string_view suffix, std::string_view text);

// Blanks and control characters (<= ' ') are trimmed, as the system's Trim does.
std::string_view Trim(std::string_view text);

// Replaces every (or only the first) occurrence of `from`, found without regard to case.
std::string ReplaceText(std::string_view text, std::string_view from, std::string_view to);
std::string ReplaceFirstText(std::string_view text, std::string_view from, std::string_view to);

}  // namespace velmora

namespace velmora {

// Wide text as the platform's C library spells it (wchar_t), to UTF-8.
std::string WideToUtf8(const wchar_t* text);

}  // namespace velmora
