// Text helpers that need no OS service.
#include "Text.h"

namespace velmora {

namespace {

// Finds `from` in a lower-cased copy and copies the pieces from the original text; folding only
// ASCII keeps lengths equal, so positions match. Example: ("Foo foo", "FOO", "x", true) gives "x
// x". An empty `from` returns the text unchanged.
std::string Replace(std::string_view text, std::string_view from, std::string_view to, bool all) {
  if (from.empty()) return std::string(text);
  const std::string lowText = LowerAscii(text), lowFrom = LowerAscii(from);
  std::string out;
  size_t start = 0;
  for (size_t hit; (hit = lowText.find(lowFrom, start)) != std::string::npos;) {
    out.append(text.substr(start, hit - start)).append(to);
    // Searching resumes after the hit, so matches never overlap.
    start = hit + from.size();
    if (!all) break;
  }
  return out.append(text.substr(start));
}

}  // namespace

std::string ReplaceText(std::string_view text, std::string_view from, std::string_view to) {
  return Replace(text, from, to, true);
}

std::string ReplaceFirstText(std::string_view text, std::string_view from, std::string_view to) {
  return Replace(text, from, to, false);
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    // Fewer than n bytes follow the lead byte: a cut sequence.
    if (bytes.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char b = static_cast<unsigned char>(bytes[i + k]);
      // Only the second byte has the narrowed range; later ones must lie in 0x80..0xBF. Example:
      // E0 9F 80 fails, E0 A0 80 passes.
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace velmora
