// Large memory blocks.
#pragma once

#include <cstddef>

// Asks the kernel to back the whole pages of a block of `n` bytes at p with
// huge pages where it can (transparent huge pages). A block of a few MiB or
// more that is filled once and read through (a file's contents, a cipher's
// output) is then touched with a fraction of the page faults and TLB misses.
// Smaller blocks, and systems without the advice, are left as they are.
void Platform_AdviseLargeBlock(void* p, size_t n);

// malloc (zeroed: calloc) of n bytes, with the advice above for a large block;
// null when the memory cannot be had. Free it with free.
void* Platform_AllocLarge(size_t n, bool zeroed);
