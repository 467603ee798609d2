#pragma once

// The radar's free-running 32-bit time tag: `ticks_per_s` ticks per second of emulator time from a
// start value, wrapping at 2^32.

#include <cstdint>

namespace rts::emulator {

class TimetagClock {
public:
    TimetagClock(double ticks_per_s, std::uint32_t start) : ticks_per_s_(ticks_per_s), start_(start) {}

    // The tag at `elapsed_s` seconds after the start (negative counts as 0).
    std::uint32_t at(double elapsed_s) const;
    double ticks_per_s() const { return ticks_per_s_; }

private:
    double ticks_per_s_;
    std::uint32_t start_;
};

}  // namespace rts::emulator
