// Keyscribe: records where the portal product lives, for the current user, and ends.
#include "f_Debuglog.h"
#include "f_RegUtils.h"

int main() {
  velmora::ProcessDebugLog();
  velmora::keyscribe::RunKeyscribe();
  return 0;
}
