#pragma once
// Every test runs inside a sandbox: a temporary system drive, registry store, runtime, config,
// data and TEMP folders, all under one temporary root. The test main sets the environment for the
// whole binary; SandboxTest gives each test a system drive, registry store and runtime folder of
// its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::testing {

// The binary's sandbox root, with a trailing separator.
const std::string& SandboxRoot();

class SandboxTest : public ::testing::Test {
protected:
  void SetUp() override;
  // This test's own folder (trailing separator; the current folder) and system drive (none); its
  // registry store is <dir_>config/velmora/registry.db, runtime <dir_>run/, HOME <dir_>home/.
  std::string dir_;
  std::string drive_;
};

// Runs a program with arguments and optional extra environment ("NAME=value"), waits, and returns
// its exit status (-1 when it did not exit normally); standard output is captured into `out`.
// An extra entry replaces an inherited variable of the same name.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* out = nullptr, const std::vector<std::string>& env = {});

// Folder of the built programs and test helpers (the test binary's own folder).
std::string BinDir();

// The binary ends at once after its tests, its sandbox removed first, without the destructors of
// static objects: Qt WebEngine's threads run to the end, and the objects of its library must not
// go under them. The binaries of `velmora_test(... WEB_ENGINE)` ask for it (WebEngineEnd.cpp).
void EndAtOnceAfterTests();

}  // namespace velmora::testing
