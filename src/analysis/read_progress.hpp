#pragma once

// Following a long read of a run's files from outside: an hour's trail and archive are gigabytes,
// so a window that reads them on a worker thread wants to show how far the read has come and to
// stop it when the operator gives up. The readers report each block they read; passing no
// observer costs nothing.

#include <cstdint>

namespace rts {

// The failure text of a read that its observer stopped.
inline constexpr const char* READ_CANCELLED = "Reading was cancelled.";

class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    // `bytes` more of a file were read; false stops the read, which then fails with READ_CANCELLED.
    // Called on the reading thread.
    virtual bool on_bytes_read(std::uint64_t bytes) = 0;
};

// Tells the observer, when there is one; true when the read may go on.
inline bool report_bytes_read(ReadProgress* progress, std::uint64_t bytes) {
    return progress == nullptr || progress->on_bytes_read(bytes);
}

}  // namespace rts
