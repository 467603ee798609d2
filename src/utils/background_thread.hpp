#pragma once

namespace rts {

// Names the calling thread (up to 15 characters show) and lowers its scheduling priority, for
// threads that write behind the real-time ones: the trace writer, the archive's intake, the packet
// files. On two cores they would otherwise take turns with the packet path and the engine's tick;
// at a lower priority they run in the gaps, and their queues absorb the wait.
void mark_this_thread_as_background(const char* name);

}  // namespace rts
