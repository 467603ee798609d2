#pragma once

// Room for a vector of plain values that will run to megabytes, on 2 MiB pages where the kernel
// offers them: fresh memory costs a page fault per 4 KiB page as it is first written, which on a
// virtual machine costs microseconds each and adds up to more than filling the memory does.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rts {

inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t{2} << 20;

// Asks for large pages for the whole large pages that lie in [data, data + bytes); a hint only.
void advise_large_pages(void* data, std::size_t bytes);

// Makes room for `count` items. From LARGE_PAGE_BYTES on, the room is allocated afresh, one large
// page's worth bigger so that at least one whole large page lies inside, and advised before the
// items are copied in.
template <typename T>
void reserve_on_large_pages(std::vector<T>& items, std::size_t count) {
    if (count <= items.capacity()) return;
    if (count * sizeof(T) < LARGE_PAGE_BYTES) {
        items.reserve(count);
        return;
    }
    std::vector<T> larger;
    larger.reserve(count + LARGE_PAGE_BYTES / sizeof(T));
    advise_large_pages(larger.data(), larger.capacity() * sizeof(T));
    larger.insert(larger.end(), items.begin(), items.end());
    items.swap(larger);
}

}  // namespace rts
