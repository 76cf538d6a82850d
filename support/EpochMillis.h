#pragma once
#include <cstdint>

namespace velmora::shell {

// Milliseconds from 1970-01-01 08:00:00 to now, both read as local time: the Unix time in
// milliseconds on a machine set to UTC+8, which the bureau's services expect.
std::int64_t EpochMillis();
// Milliseconds from 1970-01-01 00:00:00 to now, both read as local time.
std::int64_t LocalEpochMillis();

}  // namespace velmora::shell
