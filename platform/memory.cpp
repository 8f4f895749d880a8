/*
 * Allocates large heap blocks and, where MADV_HUGEPAGE exists, asks the kernel to back their whole
 * pages with huge pages. The advice is only a hint, and its result is ignored.
 */
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {
// Below this a huge page (2 MiB) would not fit inside the block.
constexpr size_t kLargeBlock = size_t(4) << 20;
constexpr uintptr_t kPage = 4096;
}  // namespace

void Platform_AdviseLargeBlock(void* p, size_t n) {
#if defined(MADV_HUGEPAGE)
    if (!p || n < kLargeBlock) return;
    // The start rounds up to a 4096-byte boundary and the end rounds down, so only whole pages are
    // advised; for example, 0x1001 becomes 0x2000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

void* Platform_AllocLarge(size_t n, bool zeroed) {
    void* p = zeroed ? std::calloc(n, 1) : std::malloc(n);
    Platform_AdviseLargeBlock(p, n);
    return p;
}
