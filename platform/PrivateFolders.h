#pragma once
// Folders nobody but this user can change, for what a program loads or trusts from disk.
#include <string>

namespace velmora {

// A folder only this user can change: made (with missing parents) readable and writable by the
// user alone when absent; true when it is then a folder, not a link, that the user owns and
// nobody else can write. What such a folder holds was put there by this user.
bool ForcePrivateDirectory(const std::string& path);

// A new private folder "<prefix>XXXXXX/" with a name nobody could foresee; empty when none can be
// made.
std::string CreatePrivateTempDirectory(const std::string& prefix);

}  // namespace velmora
