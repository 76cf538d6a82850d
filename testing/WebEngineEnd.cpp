// Linked into the binaries whose processes host Qt WebEngine (velmora_test WEB_ENGINE): exit()
// would destroy the objects of Qt WebEngine's library while Chromium's threads still use them.
#include "Sandbox.h"

namespace {

[[maybe_unused]] const bool endAtOnce = (velmora::testing::EndAtOnceAfterTests(), true);

}  // namespace
