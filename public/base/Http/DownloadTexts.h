#pragma once
// The texts of a download's progress: sizes ("1.50KB") and time left ("01:01:01").
#include <cstdint>
#include <string>

namespace velmora::http {

std::string SizeText(int64_t bytes);
std::string TimeText(int64_t ms);

}  // namespace velmora::http
