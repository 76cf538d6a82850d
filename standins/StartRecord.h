#pragma once
// The trace every stand-in program leaves of its starts, so that tests and the demo can see what
// ran, when and with which arguments: one line per start in
// <system drive>/Velmora/StandIns/<program>.starts, the local time to the millisecond and the
// arguments, separated by tabs.
#include "Clock.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::standins {

struct StartRecord {
  LocalDateTime time;
  std::vector<std::string> args;
};

std::string StartRecordFile(const std::string& program);

// Appends the running program's start.
void RecordStart(const std::vector<std::string>& args);

// The starts recorded for `program`, oldest first; none when it never ran.
std::vector<StartRecord> ReadStartRecords(const std::string& program);

// How a program that a stand-in started and waited for ended: one line per end in
// <system drive>/Velmora/StandIns/<program>.ends, the local time to the millisecond and the exit
// code ("signal" when a signal ended it), separated by a tab.
std::string EndRecordFile(const std::string& program);
void RecordEnd(const std::string& program, std::optional<int> exitCode);

// Milliseconds between two recorded starts.
long long MillisecondsBetween(const StartRecord& earlier, const StartRecord& later);

// Stays alive for $VELMORA_STANDIN_LINGER_MS milliseconds when set, standing in for a program that
// takes its time (one its starter waits for).
void LingerIfAsked();

}  // namespace velmora::standins
