// The background-service installer Wardkeeper: a program of the maker that the installer only
// starts. Its stand-in records the start and, when asked, takes its time.
#include "Paths.h"
#include "StartRecord.h"

int main() {
  velmora::standins::RecordStart(velmora::CommandLineArgs());
  velmora::standins::LingerIfAsked();
  return 0;
}
