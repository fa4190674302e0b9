#pragma once

// A millisecond clock that moves only when the test moves it, for code that reads its time from
// a clock handed in from outside. It fits each way the code takes one:
//   - a std::function (discovery's endpoints):       e.clock = clock.reader();
//   - a backend's tickCount() (the main window):     return clock.now();
//   - a plain function (the window's hidden gesture): w.setGestureClock(ManualClock::sharedNow);
//     a plain function holds no object, so it reads the process's one shared clock.
// Reading it from another thread is safe.

#include <QtGlobal>

#include <atomic>
#include <functional>

class ManualClock
{
public:
    explicit ManualClock(quint32 startMs = 0) : m_ms(startMs) {}
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    quint32 now() const { return m_ms; }
    void set(quint32 ms) { m_ms = ms; }
    void advance(quint32 ms) { m_ms += ms; }

    // Reads this clock; the clock outlives what holds the reader.
    std::function<quint32()> reader() const
    {
        return [this] { return now(); };
    }

    // The process's one clock, for code that takes a plain function.
    static ManualClock &shared()
    {
        static ManualClock clock;
        return clock;
    }
    static quint32 sharedNow() { return shared().now(); }

private:
    std::atomic<quint32> m_ms;
};
