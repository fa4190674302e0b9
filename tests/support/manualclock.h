#pragma once

// A millisecond clock that moves only when the test moves it. Code that follows a rule in time
// reads a Clock (foundation/clock.h) that can be handed in:
//   - the main window (gesture, restart delay):  w.setClock(clock);
//   - discovery's endpoints:                     e.clock = &clock;
//   - the preview's move throttle:               desktop_eventhelper::setMoveClock(clock);
// The clock must outlive what reads it. Reading it from another thread is safe.

#include "foundation/clock.h"

#include <QtGlobal>

#include <atomic>

class ManualClock : public Clock
{
public:
    explicit ManualClock(quint64 startMs = 0) : m_ms(startMs) {}
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    uint64_t monotonicMs() const override { return m_ms; }
    void set(quint64 ms) { m_ms = ms; }
    void advance(quint64 ms) { m_ms += ms; }

private:
    std::atomic<quint64> m_ms;
};
