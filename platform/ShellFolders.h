#pragma once
// The user's shell folders, named by the values of the registry key below. The system keeps these
// values up to date; here they are written when missing, the first time a program asks for them.
namespace velmora {

// Under HKEY_CURRENT_USER.
inline constexpr const char* ShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Writes the values that do not exist yet and creates their folders: "Desktop" (the user's
// desktop folder) and "Programs" (Start Menu/Programs on the system drive). A value that exists,
// even empty, is left as it is. Throws RegistryError when the store cannot be written.
void EnsureShellFolders();

}  // namespace velmora
