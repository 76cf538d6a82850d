// The background-service installer and the client launcher: programs of the maker that the
// installer only starts. Their stand-in records the start and, when asked, takes its time.
#include "Paths.h"
#include "StartRecord.h"

int main() {
  velmora::standins::RecordStart(velmora::CommandLineArgs());
  velmora::standins::LingerIfAsked();
  return 0;
}
