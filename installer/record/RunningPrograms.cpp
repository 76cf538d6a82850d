/*
 * Builds the question, asked before the installation's running programs are ended, from the titles
 * joined with commas in the form the header describes.
 */
#include "RunningPrograms.h"

#include <algorithm>

namespace velmora {

std::string CommaText(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    // Because the test compares unsigned bytes, the bytes of UTF-8 Chinese titles are above ' '
    // and never cause quoting. For example, {"Tax Tool", "a"} gives "\"Tax Tool\",a".
    const bool quote = item.empty() || std::any_of(item.begin(), item.end(), [](char c) {
                         return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
                       });
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    // A quote inside a quoted title is doubled.
    for (char c : item) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

bool AskToEndRunning(IInstallerPrompts& prompts, const std::vector<std::string>& titles, const std::string& task) {
  return prompts.AskYesNo("您已经运行了" + CommaText(titles) + "，是否希望直接退出并进行" + task + "？\r\n", task);
}

}  // namespace velmora
