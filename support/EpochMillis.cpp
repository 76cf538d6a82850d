#include "EpochMillis.h"

#include <chrono>
#include <cstdlib>

#include "Clock.h"

namespace velmora::shell {

std::int64_t LocalEpochMillis() {
  using namespace std::chrono;
  const LocalDateTime now = Now();
  // The local wall time counted as if it were UTC, so the zone's offset stays in.
  const sys_days date{year{now.year} / now.month / now.day};
  const milliseconds wall = date.time_since_epoch() + hours(now.hour) + minutes(now.minute) +
                            seconds(now.second) + milliseconds(now.millisecond);
  return wall.count();
}

std::int64_t EpochMillis() {
  using namespace std::chrono;
  return std::llabs((milliseconds(LocalEpochMillis()) - hours(8)).count());
}

}  // namespace velmora::shell
