// Command-line texts and program names: no OS access here.
#include "Processes.h"

#include "Text.h"

namespace velmora {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Either separator ends the folder part: "C:\App\Tool.exe" and "/opt/Tool" both leave "Tool" after
// the suffix check.
std::string ProgramBaseName(std::string_view fileName) {
  size_t slash = fileName.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  if (EndsText(".exe", name)) name.remove_suffix(4);
  return std::string(name);
}

// Blanks before an argument are skipped, so an argument starts only at a non-blank character; a
// lone pair of quotes therefore yields an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && IsBlank(text[i])) ++i;
    if (i == n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(text[i]))) {
      char c = text[i];
      // A run of backslashes matters only before a quote. Three and a quote give one backslash and
      // a literal quote; two give one backslash, and the quote toggles quoting.
      if (c == '\\') {
        size_t count = 0;
        while (i + count < n && text[i + count] == '\\') ++count;
        if (i + count < n && text[i + count] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {  // the last backslash escapes the quote
            arg += '"';
            i += count + 1;
          } else {  // the quote acts; it is read in the next round
            i += count;
          }
        } else {
          arg.append(count, '\\');
          i += count;
        }
      } else if (c == '"') {
        // Outside quotes, "" opens and at once closes a quoted part, adding nothing.
        if (quoted && i + 1 < n && text[i + 1] == '"') {  // "" inside quotes
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    text += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      // A quote gets one more backslash than those already written before it, so n backslashes
      // become 2n+1 and the quote reads as literal; an empty argument becomes "".
      if (c == '"') text.append(backslashes + 1, '\\');
      backslashes = c == '\\' ? backslashes + 1 : 0;
      text += c;
    }
    text.append(backslashes, '\\');  // before the closing quote
    text += '"';
  }
  return text;
}

// With program "/opt/My App/run" and line "/opt/My App/run -x", the second case strips the path,
// blanks and all, and gives ["-x"]. An opening quote with no closing one leaves no arguments.
std::vector<std::string> CommandLineArguments(std::string_view program,
                                              std::string_view commandLine) {
  size_t i = 0;
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  std::string_view rest = commandLine.substr(i);
  if (!rest.empty() && rest[0] == '"') {
    size_t close = rest.find('"', 1);
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  } else if (!program.empty() && rest.size() >= program.size() &&
             SameText(rest.substr(0, program.size()), program) &&
             (rest.size() == program.size() || IsBlank(rest[program.size()]))) {
    rest.remove_prefix(program.size());  // the program path as written, blanks and all
  } else {
    size_t blank = rest.find_first_of(" \t");
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank);
  }
  return SplitCommandLine(rest);
}

}  // namespace velmora
