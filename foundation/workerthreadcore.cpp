#include "workerthreadcore.h"

#include "platform/clock.h"

#include <QElapsedTimer>

namespace {
const unsigned PollMs = 20;
const qint64 MinimumRunMs = 100;
const unsigned ShortRunPauseMs = 100;
}

WorkerThreadCore::WorkerThreadCore() = default;

WorkerThreadCore::~WorkerThreadCore()
{
    if (workerThread) {
        workerThread->wait();
        delete workerThread;
        workerThread = nullptr;
    }
}

void WorkerThreadCore::adoptThread(QThread *thread)
{
    // After a previous run this object still belongs to the old worker thread; once that thread
    // object is gone Qt only lets the object be pulled to the calling thread first.
    if (this->thread() != QThread::currentThread())
        moveToThread(QThread::currentThread());
    moveToThread(thread);
}

void WorkerThreadCore::start()
{
    traceStart();
    QMutexLocker lock(&mutex);

    if (workerThread) {
        // A restart: the previous loop told its thread to quit when it ended.
        workerThread->wait();
        delete workerThread;
        workerThread = nullptr;
    }

    const unsigned before = generation.load();
    workerThread = new QThread();
    // The thread carries the worker's name, where it has one (seen in the system's thread list).
    if (!objectName().isEmpty())
        workerThread->setObjectName(objectName());
    adoptThread(workerThread);
    connect(workerThread, &QThread::started, this, &WorkerThreadCore::doWork, startedConnection());
    // Cleared here, not by doWork(): once start() has seen the running flag, the owner may call
    // stop() before doWork() has come to its loop, and that request must not be wiped out.
    stopRequested.store(0);
    workerThread->start(QThread::InheritPriority);

    // A loop that returns at once still keeps the running flag up for 100 ms, but a loaded
    // machine can oversleep a 20 ms poll by more than that: a doWork() that has begun counts too.
    while (running.load() == 0 && generation.load() == before)
        platform::sleepMs(PollMs);
}

void WorkerThreadCore::doWork()
{
    traceDoWorkBegin();
    running.store(1);
    generation.fetch_add(1);

    QElapsedTimer stopwatch;
    stopwatch.start();
    run();
    if (stopwatch.elapsed() < MinimumRunMs)
        platform::sleepMs(ShortRunPauseMs);

    stopRequested.store(0);
    running.store(0);
    traceDoWorkCleared();
    if (QThread *t = QThread::currentThread())
        t->quit();
    traceDoWorkOver();
}

void WorkerThreadCore::stop()
{
    traceStopBegin();
    {
        QMutexLocker lock(&mutex);
        if (running.load() == 1) {
            stopRequested.store(1);
            {
                QMutexLocker sleeping(&sleepMutex);
                sleepCondition.wakeAll();
            }
            wakeForStop();
            // The loop may end by itself right between the test above and the request: doWork()
            // has then already cleared the request and will not clear it again, so a cleared
            // running flag ends the wait as well.
            while (stopRequested.load() != 0 && running.load() != 0)
                platform::sleepMs(PollMs);
            if (running.load() == 0)
                stopRequested.store(0);
        }
        // doWork() still has its tail to run once the flags are down (its last hooks, which are
        // virtual, and the quit of its thread), and the owner deletes this object right after
        // stop(): wait for the thread to end as well. The wait is bounded: start() returns only
        // once doWork() has begun, doWork() is all the thread runs, and it quits the thread as it
        // ends. This also covers a loop that ended by itself and is still in that tail.
        if (workerThread && QThread::currentThread() != workerThread)
            workerThread->wait();
    }
    traceStopOver();
}

bool WorkerThreadCore::sleepUnlessStopped(int ms)
{
    QMutexLocker sleeping(&sleepMutex);
    // Looked at under the mutex that stop() wakes under: a request raised before the wait is seen
    // here, one raised after it ends the wait.
    if (ms > 0 && keepRunning())
        sleepCondition.wait(&sleepMutex, unsigned(ms));
    return keepRunning();
}

bool WorkerThreadCore::keepRunning() const
{
    return running.load() != 0 && stopRequested.load() == 0;
}
