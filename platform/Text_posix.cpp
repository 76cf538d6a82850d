/*
 * Converts text between code pages with iconv and supplies ASCII-only case folding, comparison and
 * trimming. Converter owns one iconv descriptor, and its Run fills a growing buffer. At a byte
 * that does not convert, Run either throws TextConversionError or skips it and writes a
 * replacement. Each conversion function makes a fresh Converter per call; the UTF-16 forms pass
 * through little-endian byte strings.
 */
#include "Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace velmora {

namespace {

class Converter {
public:
  Converter(const std::string& from, const std::string& to) : from_(from), to_(to) {
    // iconv_open takes the target first; a pair the library does not know throws at once.
    cd_ = iconv_open(to.c_str(), from.c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw TextConversionError("no conversion from " + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // `replacement` is the target's text for an unconvertible character; empty means fail.
  std::string Run(std::string_view in, size_t unitSize, std::string_view replacement) {
    std::string out;
    // Starts at twice the input plus slack; E2BIG below doubles it as often as needed.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + done;
      size_t dstLeft = out.size() - done;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      // done counts the output bytes written so far and survives resizing, since dst is recomputed
      // from it each round.
      done = out.size() - dstLeft;
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // Any other error is an invalid or cut sequence; this is the failing byte's offset within
      // the input.
      size_t offset = in.size() - srcLeft;
      if (replacement.empty())
        throw TextConversionError("text does not convert from " + from_ + " to " + to_ +
                                  " at byte " + std::to_string(offset));
      // Skip one source unit (or what is left of a cut sequence) and put the replacement.
      size_t skip = std::min(unitSize, srcLeft);
      // For byte input from UTF-8, a whole sequence is skipped by its lead byte: lead 0xE4 skips 3
      // bytes, or 2 when only 2 are left.
      if (unitSize == 1) skip = SequenceLength(static_cast<unsigned char>(*src), srcLeft);
      src += skip;
      srcLeft -= skip;
      // Grows the buffer when the replacement would not fit after done.
      if (out.size() - done < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      std::memcpy(out.data() + done, replacement.data(), replacement.size());
      done += replacement.size();
      // Resets the conversion state before going on after the skipped bytes.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(done);
    return out;
  }

private:
  // Length of one UTF-8 sequence (or 1 for a stray byte of another code page).
  size_t SequenceLength(unsigned char lead, size_t left) const {
    size_t n = 1;
    if (from_ == "UTF-8") {
      if (lead >= 0xF0) n = 4;
      else if (lead >= 0xE0) n = 3;
      else if (lead >= 0xC0) n = 2;
    }
    return std::min(n, left);
  }

  iconv_t cd_;
  std::string from_, to_;
};

}  // namespace

// An empty variable counts as unset.
std::string AnsiCodePage() {
  const char* cp = std::getenv("VELMORA_CODEPAGE");
  return (cp && *cp) ? cp : "GBK";
}

std::string ConvertText(std::string_view bytes, const std::string& from, const std::string& to,
                        Unconvertible mode) {
  // Empty input returns before iconv_open, so even an unknown code page gives "" here.
  if (bytes.empty()) return {};
  Converter c(from, to);
  return c.Run(bytes, 1, mode == Unconvertible::Replace ? "?" : "");
}

std::string Utf8ToAnsi(std::string_view utf8, Unconvertible mode) {
  return ConvertText(utf8, "UTF-8", AnsiCodePage(), mode);
}

std::string AnsiToUtf8(std::string_view ansi, Unconvertible mode) {
  if (ansi.empty()) return {};
  Converter c(AnsiCodePage(), "UTF-8");
  return c.Run(ansi, 1, mode == Unconvertible::Replace ? "\xEF\xBF\xBD" : "");
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  Converter c("UTF-8", "UTF-16LE");
  std::string bytes = c.Run(utf8, 1, "");
  // Two bytes make one unit, low byte first.
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  // Splits each unit into its low and then its high byte, the order UTF-16LE expects; with no
  // replacement, any unit that does not convert throws.
  std::string bytes(utf16.size() * 2, '\0');
  for (size_t i = 0; i < utf16.size(); ++i) {
    bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
  }
  Converter c("UTF-16LE", "UTF-8");
  return c.Run(bytes, 2, "");
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    // Bytes compare as unsigned after folding, so 'a' sorts below 0xC3. With equal prefixes the
    // shorter text is smaller: ("abc", "ABCD") gives -1.
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(prefix, text.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() && SameText(suffix, text.substr(text.size() - suffix.size()));
}

std::string_view Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  // Only bytes up to ' ' are cut, so bytes from 0x80 up are kept.
  return text.substr(b, e - b);
}

}  // namespace velmora

namespace velmora {

std::string WideToUtf8(const wchar_t* text) {
  if (!text || !*text) return {};
  size_t n = 0;
  while (text[n]) ++n;
  static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 here");
  Converter c("UTF-32LE", "UTF-8");
  // The length is counted in units and handed over as n * 4 bytes of UTF-32LE; each unit that does
  // not convert is skipped and replaced.
  return c.Run(std::string_view(reinterpret_cast<const char*>(text), n * 4), 4, "\xEF\xBF\xBD");
}

}  // namespace velmora
