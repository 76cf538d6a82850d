// Ledgerlink: started by other programs with one parameter list; the outcome is in
// "ledgerresult.ini", so the exit code is 0 unless that file could not be written.
#include "DebugOutput.h"
#include "LedgerlinkRun.h"
#include "Paths.h"

#include <exception>

int main() {
  try {
    const auto args = velmora::CommandLineArgs();
    return velmora::taxclient::RunFromParams(args.empty() ? "" : args.front(), velmora::ProgramDir()) ? 0 : 1;
  } catch (const std::exception& e) {
    velmora::OutputDebugString(std::string("Ledgerlink: ") + e.what());
    return 1;
  }
}
