// The account library bound through the window class it registers for the program's module.
#include <gtest/gtest.h>

#include "DynamicLibrary.h"
#include "Sandbox.h"
#include "VLAccountLoader.h"
#include "WindowMessages.h"

using namespace velmora;
using namespace velmora::shell;

namespace {

class VLAccountLoader : public velmora::testing::SandboxTest {};

TEST_F(VLAccountLoader, RecordIsFoundInitialisedAndReleased) {
  ASSERT_EQ(VLAccountEntry(), nullptr);
  LoadVLAccount();  // the stand-in beside the program
  const vlaccount::TVLAccountEntry* record = VLAccountEntry();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Size, sizeof(vlaccount::TVLAccountEntry));
  vlaccount::IVLAccountService** service = (*record->AccountCell)(record);
  ASSERT_NE(service, nullptr);
  EXPECT_NE(*service, nullptr);  // the initialising entry ran
  LoadVLAccount();                // bound already: nothing changes
  EXPECT_EQ(VLAccountEntry(), record);

  UnloadVLAccount();
  EXPECT_EQ(VLAccountEntry(), nullptr);
  EXPECT_FALSE(GetClassInfo(ProgramInstance(), vlaccount::kEntryClassName));  // the library went
}

}  // namespace
