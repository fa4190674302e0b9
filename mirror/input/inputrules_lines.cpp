// The budget of the channel's lines a second.

#include "inputrules.h"

namespace inputrules {

// Lines spend a per-second allowance; the rest are counted, and line() and flush() report that
// count under one shared limit.
LineBudget::Step LineBudget::line(uint64_t nowMs)
{
    if (!m_started || nowMs - m_secondStart >= kPeriodMs) {
        m_started = true;
        m_secondStart = nowMs;
        m_written = 0;
    }
    Step step;
    if (m_written < m_perSecond) {
        ++m_written;
        step.write = true;
    } else if (m_leftOut < INT32_MAX) {
        ++m_leftOut;
    }
    // Asked for written lines too, so a held count can go out before them.
    step.leftOut = takeIfDue(nowMs);
    return step;
}

int LineBudget::flush(uint64_t nowMs)
{
    return takeIfDue(nowMs);
}

int LineBudget::takeIfDue(uint64_t nowMs)
{
    // Told at 20 ms, a line left out at 30 waits until 1020.
    if (m_leftOut == 0 || (m_told && nowMs - m_lastTold < kPeriodMs))
        return 0;
    const int count = m_leftOut;
    m_leftOut = 0;
    m_told = true;
    m_lastTold = nowMs;
    return count;
}

}  // namespace inputrules
