#pragma once
// The one place that decides the permission bits of what the programs create: nothing we make is
// writable by other accounts.
#include <cstdint>

namespace velmora {

// Whose a file or folder is. Shared ones honour the umask, as any program's files do; our own state
// (update state, journals, tokens, the registry store, the window-message table) is this user's
// alone whatever the umask.
enum class FileAccess { Shared, Own };

// The bits a new file or folder is asked for; the umask still takes away from them.
uint32_t NewFileMode(FileAccess access);    // 0666, own 0600
uint32_t NewFolderMode(FileAccess access);  // 0777, own 0700

// The bits for a file we rewrite: a shared file keeps its own bits as far as the umask allows, our
// own state is 0600 again.
uint32_t RewrittenFileMode(uint32_t existing, FileAccess access);

// The bits of a file whose bits come from elsewhere (an archive member, a file copied in): the
// read and execute bits kept, never group or world write, no set-id or sticky bit, and no more
// than the umask allows.
uint32_t ForeignFileMode(uint32_t mode);

// The same bits as asked for by a new file, where the system takes away the umask itself: no
// need to read it.
uint32_t ForeignNewFileMode(uint32_t mode);

// The process's umask, read without changing it (changing it would race other threads' files).
uint32_t CurrentUmask();

}  // namespace velmora
