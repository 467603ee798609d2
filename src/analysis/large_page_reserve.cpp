#include "analysis/large_page_reserve.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace rts {

void advise_large_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + LARGE_PAGE_BYTES - 1) & ~(std::uintptr_t{LARGE_PAGE_BYTES} - 1);
    const std::uintptr_t last = (start + bytes) & ~(std::uintptr_t{LARGE_PAGE_BYTES} - 1);
    // A kernel without large pages refuses, and the memory is used as it is.
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace rts
