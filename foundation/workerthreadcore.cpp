#include "workerthreadcore.h"

#include "platform/clock.h"

#include <QElapsedTimer>

namespace {
const qint64 kMinimumRunMs = 100;
const unsigned kShortRunPauseMs = 100;
}  // namespace

WorkerThreadCore::WorkerThreadCore() = default;

WorkerThreadCore::~WorkerThreadCore() = default;

void WorkerThreadCore::start()
{
    traceStart();
    Launch launch;
    launch.body = [this] { doWork(); };
    launch.worker = this;
    // The worker stays on its finished thread; the next start pulls it back.
    launch.returnsHome = false;
    launch.connection = startedConnection();
    launch.waitsForPreviousRun = true;
    // The thread carries the worker's name, where it has one (seen in the system's thread list).
    launch.threadName = objectName();
    startWorker(launch);
}

void WorkerThreadCore::doWork()
{
    traceDoWorkBegin();
    workerBegins();

    QElapsedTimer stopwatch;
    stopwatch.start();
    run();
    // A loop that returns at once still keeps the running flag up for 100 ms.
    if (stopwatch.elapsed() < kMinimumRunMs)
        platform::sleepMs(kShortRunPauseMs);

    workerEnds([this] { traceDoWorkCleared(); });
    traceDoWorkOver();
}

void WorkerThreadCore::stop()
{
    traceStopBegin();
    stopWorker([this] {
        {
            QMutexLocker sleeping(&m_sleepMutex);
            m_sleepCondition.wakeAll();
        }
        wakeForStop();
    });
    traceStopOver();
}

bool WorkerThreadCore::sleepUnlessStopped(int ms)
{
    QMutexLocker sleeping(&m_sleepMutex);
    // Looked at under the mutex that stop() wakes under: a request raised before the wait is seen
    // here, one raised after it ends the wait.
    if (ms > 0 && keepRunning())
        m_sleepCondition.wait(&m_sleepMutex, unsigned(ms));
    return keepRunning();
}
