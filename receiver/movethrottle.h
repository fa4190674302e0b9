#pragma once

// Thins out the touch moves of a drag: a move goes out only when 16 ms or more have passed since
// the last one that went out. The very first call only starts the clock and lets nothing out.

#include <cstdint>

class MoveThrottle
{
public:
    static constexpr uint32_t kMinGapMs = 16;

    // now: a millisecond tick count (32 bits, wrapping; differences are taken unsigned).
    bool allow(uint32_t now)
    {
        if (!m_started) {
            m_started = true;
            m_last = now;
            return false;
        }
        if (uint32_t(now - m_last) < kMinGapMs)
            return false;
        m_last = now;
        return true;
    }

private:
    bool m_started = false;
    uint32_t m_last = 0;
};
