/*
 * Tests the dynamic library wrapper: Windows-style library names mapped to shared-object names,
 * loading a test library built next to the tests, binding its exports by name as typed function
 * pointers, and the loader's own error text when a load fails. A moved-from or unloaded object
 * tests false and finds no symbols.
 */
#include "DynamicLibrary.h"

#include "Paths.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;

namespace {
class Library : public velmora::testing::SandboxTest {};
}  // namespace

TEST(LibraryNames, ASystemDllIsASharedObjectHere) {
  EXPECT_EQ(LibraryFileName("7z.dll"), "7z.so");
  EXPECT_EQ(LibraryFileName("/opt/app/CefLib/Loomhost.DLL"), "/opt/app/CefLib/Loomhost.so");
  // Only a final .dll suffix, matched without regard to case, becomes .so; any other name passes
  // through unchanged.
  EXPECT_EQ(LibraryFileName("VLAccount.dll.bak"), "VLAccount.dll.bak");
  EXPECT_EQ(LibraryFileName("libcef.so"), "libcef.so");
}

TEST_F(Library, ALibraryLoadsAndItsExportsBindByName) {
  std::string path = velmora::testing::BinDir() + LibraryFileName("platform_testlib.dll");
  DynamicLibrary lib = DynamicLibrary::Load(path);
  ASSERT_TRUE(lib) << lib.ErrorText();
  EXPECT_EQ(lib.Path(), path);
  EXPECT_TRUE(lib.ErrorText().empty());

  auto answer = lib.Bind<int()>("VelmoraTestAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto greeting = lib.Bind<const char*()>("VelmoraTestGreeting");
  ASSERT_NE(greeting, nullptr);
  EXPECT_STREQ(greeting(), "你好");
  EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
  EXPECT_EQ(lib.Symbol(nullptr), nullptr);

  // The move leaves the source empty, so only one object owns the loaded library; after Unload,
  // Symbol finds nothing.
  DynamicLibrary moved = std::move(lib);
  EXPECT_FALSE(lib);
  EXPECT_TRUE(moved);
  moved.Unload();
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.Symbol("VelmoraTestAnswer"), nullptr);
}

TEST_F(Library, ALibraryThatDoesNotLoadSaysWhyInTheLoadersWords) {
  DynamicLibrary missing = DynamicLibrary::Load(dir_ + "Missing.so");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.ErrorText().find("Missing.so"), std::string::npos) << missing.ErrorText();
  // The error text is the loader's message, which names the path and the system error.
  EXPECT_NE(missing.ErrorText().find("No such file or directory"), std::string::npos);

  WriteFileBytes(dir_ + "NotALibrary.so", "this is text");
  DynamicLibrary bad = DynamicLibrary::Load(dir_ + "NotALibrary.so");
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.ErrorText().find("NotALibrary.so"), std::string::npos) << bad.ErrorText();

  // An empty path fails to load instead of opening anything.
  EXPECT_FALSE(DynamicLibrary::Load(""));
}
