#include "Text.h"

namespace velmora {

namespace {

std::string Replace(std::string_view text, std::string_view from, std::string_view to, bool all) {
  if (from.empty()) return std::string(text);
  const std::string lowText = LowerAscii(text), lowFrom = LowerAscii(from);
  std::string out;
  size_t start = 0;
  for (size_t hit; (hit = lowText.find(lowFrom, start)) != std::string::npos;) {
    out.append(text.substr(start, hit - start)).append(to);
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

}  // namespace velmora
