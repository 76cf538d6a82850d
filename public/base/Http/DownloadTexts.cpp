/*
 * Formats a download's sizes and times left as text; a negative value means unknown and prints a
 * dash form.
 */
#include "DownloadTexts.h"

#include <cstdio>

namespace velmora::http {

std::string SizeText(int64_t bytes) {
  if (bytes < 0) return "--";
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Divides only while strictly above 1024. So 1024 prints "1024.00B", 1536 prints "1.50KB", and
  // past PB the number simply grows.
  while (value > 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof(text), "%.2f%s", value, kUnits[unit]);
  return text;
}

std::string TimeText(int64_t ms) {
  if (ms < 0) return "--:--:--";
  int64_t seconds = ms / 1000;
  int64_t days = seconds / 86400;
  if (days >= 1000) return "大于999天...";
  // From one whole day up, only the days show.
  if (days >= 1) return std::to_string(days) + "天 ";
  char text[16];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace velmora::http
