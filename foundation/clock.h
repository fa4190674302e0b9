#pragma once

// The millisecond clock that rules measuring time read: the hidden gesture, the cast's restart
// delay, the preview's move throttle, discovery's sweeps. Whatever follows such a rule holds a
// Clock (the system's unless it was handed another), so that a test can hand in one that moves
// only when the test moves it (tests/support/manualclock.h). What goes on the wire keeps reading
// platform/clock.h directly.

#include <cstdint>

class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds since the system started, without wrapping.
    virtual uint64_t monotonicMs() const = 0;
    // The same wrapping like a 32-bit counter (about every 49.7 days), as platform::tickCount.
    uint32_t tickCount() const { return static_cast<uint32_t>(monotonicMs()); }

    // platform::monotonicMs: one for the whole process, never destroyed.
    static const Clock &system();
};
