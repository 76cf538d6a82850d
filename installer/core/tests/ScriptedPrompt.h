#pragma once
// Answers the installer's questions from a script and records what it was shown.
#include <deque>
#include <string>
#include <vector>

#include "InstallPrompt.h"

namespace velmora::testing {

class TScriptedPrompt : public IInstallPrompt {
public:
  void ShowError(const std::string& text) override { shown.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    asked.push_back(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<bool> answers;  // no when the script has run out
  std::vector<std::string> shown;
  std::vector<std::string> asked;
};

}  // namespace velmora::testing
