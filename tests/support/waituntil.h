#pragma once
// Waits until a condition holds, asking it once every 100 ms while the event loop runs on (a
// condition that may flicker is asked once for each verdict): for walks through a program's
// window, where each step shows in the program's log or its windows some time later.

#include <QElapsedTimer>
#include <QTest>

#include <functional>

inline bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(100);
    }
}
