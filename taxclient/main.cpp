// Ledgerlink: started by other programs with one parameter list; the outcome is in
// "ledgerresult.ini", so the exit code is always 0.
#include "DebugOutput.h"
#include "LedgerlinkRun.h"
#include "Paths.h"

#include <exception>

int main() {
  try {
    const auto args = velmora::CommandLineArgs();
    velmora::taxclient::RunFromParams(args.empty() ? "" : args.front(), velmora::ProgramDir());
  } catch (const std::exception& e) {
    velmora::OutputDebugString(std::string("Ledgerlink: ") + e.what());
  }
  return 0;
}
