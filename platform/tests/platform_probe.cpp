// A helper program for the platform tests: the "other process" of the registry, mutex,
// process and resource tests.
//
//   platform_probe sleep MS                       sleeps, then exits 0
//   platform_probe daemon MS                      leaves a process behind that sleeps MS (not a
//                                                 child of the caller), prints its id, exits 0
//   platform_probe mutex-hold NAME READYFILE      creates the named mutex, writes "created" or
//                                                 "existed" to READYFILE, then waits to be killed
//   platform_probe regwrite KEY PREFIX COUNT      writes COUNT values PREFIX<i> = "v<i>" under
//                                                 HKCU\KEY, each its own change
//   platform_probe regchurn KEY SIZE              rewrites the value "big" (SIZE bytes of one
//                                                 letter) and the DWORD "round" forever
//   platform_probe resource TYPE NAME             writes the program's resource to standard
//                                                 output; exit 3 when it has none, 4 on error
//
// With VELMORA_PROBE_REPORT set, it first writes to that file its working folder, its open file
// descriptors and its arguments, one per line ("cwd=", "fd=", "arg="), and ends with 0 when the
// arguments are no command.
#include "NamedMutex.h"
#include "Registry.h"
#include "Resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

using namespace velmora;

namespace {

void Report(const char* file, int argc, char** argv) {
  std::string text;
  char cwd[4096];
  text += std::string("cwd=") + (getcwd(cwd, sizeof(cwd)) ? cwd : "?") + "\n";
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      text += std::string("fd=") + e->d_name + "\n";
    }
    closedir(dir);
  }
  for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
  std::string temp = std::string(file) + ".tmp";
  std::ofstream(temp, std::ios::binary) << text;
  std::rename(temp.c_str(), file);
}

void WriteAtomically(const std::string& file, const std::string& text) {
  std::string temp = file + ".tmp";
  std::ofstream(temp, std::ios::binary) << text;
  std::rename(temp.c_str(), file.c_str());
}

void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  const char* report = std::getenv("VELMORA_PROBE_REPORT");
  if (report) Report(report, argc, argv);
  if (argc < 2) return 0;
  std::string command = argv[1];
  try {
    if (command == "sleep" && argc == 3) {
      SleepMs(std::atol(argv[2]));
      return 0;
    }
    if (command == "daemon" && argc == 3) {
      pid_t pid = fork();
      if (pid < 0) return 1;
      if (pid == 0) {  // lets go of the caller's pipes, so that the caller sees the end
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setsid();
        SleepMs(std::atol(argv[2]));
        _exit(0);
      }
      std::cout << pid << std::endl;
      return 0;
    }
    if (command == "mutex-hold" && argc == 4) {
      NamedMutex m = NamedMutex::Create(argv[2]);
      if (!m) {
        std::cerr << m.ErrorText() << std::endl;
        return 2;
      }
      WriteAtomically(argv[3], m.AlreadyExisted() ? "existed" : "created");
      while (true) pause();
    }
    if (command == "regwrite" && argc == 5) {
      RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, argv[2]);
      int count = std::atoi(argv[4]);
      for (int i = 0; i < count; ++i)
        key.WriteString(std::string(argv[3]) + std::to_string(i), "v" + std::to_string(i));
      return 0;
    }
    if (command == "regchurn" && argc == 4) {
      RegistryKey key = RegistryKey::Create(RegRoot::CurrentUser, argv[2]);
      size_t size = static_cast<size_t>(std::atol(argv[3]));
      for (uint32_t round = 0;; ++round) {
        key.WriteString("big", std::string(size, static_cast<char>('a' + round % 26)));
        key.WriteDWord("round", round);
      }
    }
    if (command == "resource" && argc == 4) {
      auto bytes = LoadProgramResource(argv[2], argv[3]);
      if (!bytes) return 3;
      std::cout.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
      return std::cout.flush() ? 0 : 4;
    }
  } catch (const std::exception& e) {
    std::cerr << "platform_probe " << command << ": " << e.what() << std::endl;
    return 4;
  }
  if (report) return 0;  // started only to report
  std::cerr << "platform_probe: unknown command line" << std::endl;
  return 64;
}
