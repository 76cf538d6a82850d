#include "StartRecord.h"

#include "FileUpdate.h"
#include "Paths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace velmora::standins {

namespace {

// `kind` is appended straight to the program name, so "app" with ".starts" gives <system
// drive>/Velmora/StandIns/app.starts.
std::string RecordFile(const std::string& program, const char* kind) {
  return SystemDrive() + "/Velmora/StandIns/" + program + kind;
}

// Appends the time and `fields` as one line.
void AppendRecord(const std::string& file, const std::vector<std::string>& fields) {
  std::string line = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", Now());
  for (const std::string& f : fields) line += "\t" + f;
  // The folder is created before the append because a program's first record finds no folder yet.
  ForceDirectories(ExtractFilePath(file));
  AppendToFile(file, line + "\n");
}

}  // namespace

std::string StartRecordFile(const std::string& program) { return RecordFile(program, ".starts"); }
std::string EndRecordFile(const std::string& program) { return RecordFile(program, ".ends"); }

void RecordStart(const std::vector<std::string>& args) {
  AppendRecord(StartRecordFile(ExtractFileName(ProgramPath())), args);
}

void RecordEnd(const std::string& program, std::optional<int> exitCode) {
  AppendRecord(EndRecordFile(program), {exitCode ? std::to_string(*exitCode) : "signal"});
}

std::vector<StartRecord> ReadStartRecords(const std::string& program) {
  std::vector<StartRecord> records;
  // A missing file reads as an empty string, so a program that never ran yields an empty vector.
  std::istringstream lines(ReadFileIfPresent(StartRecordFile(program)).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    StartRecord r;
    std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &r.time.year, &r.time.month, &r.time.day,
                &r.time.hour, &r.time.minute, &r.time.second, &r.time.millisecond);
    // Each tab starts one argument that runs to the next tab or the line end; "T\ta\t\tb" yields
    // "a", "" and "b", and a line with no tab yields no arguments.
    for (size_t tab = line.find('\t'); tab != std::string::npos;) {
      size_t next = line.find('\t', tab + 1);
      r.args.push_back(line.substr(tab + 1, next == std::string::npos ? next : next - tab - 1));
      tab = next;
    }
    records.push_back(std::move(r));
  }
  return records;
}

long long MillisecondsBetween(const StartRecord& earlier, const StartRecord& later) {
  // Whole seconds come from the ToTimeT difference scaled to milliseconds, and then the
  // millisecond fields adjust it; 10:00:01.900 to 10:00:02.100 gives 1000 + 100 - 900 = 200.
  return (static_cast<long long>(ToTimeT(later.time)) - ToTimeT(earlier.time)) * 1000 +
         later.time.millisecond - earlier.time.millisecond;
}

void LingerIfAsked() {
  // atoll gives 0 for text that is not a number, so such a value sleeps no time.
  if (const char* ms = std::getenv("VELMORA_STANDIN_LINGER_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms)));
}

}  // namespace velmora::standins
