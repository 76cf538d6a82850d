#pragma once
// How the process's allocator treats large blocks.

namespace velmora {

// Keeps freed blocks of up to tens of MiB in the heap for the next allocation instead of handing
// them back to the system at once: a process that moves megabyte messages (page calls and their
// answers) otherwise maps fresh pages for every copy and pays a page fault for each 4 KiB of it.
// The heap keeps at most what the largest messages took. Process-wide; call it once, early.
void ReuseLargeAllocations();

}  // namespace velmora
