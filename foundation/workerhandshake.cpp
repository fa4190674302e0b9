#include "workerhandshake.h"

#include "platform/clock.h"

#include <QElapsedTimer>

namespace {
const unsigned PollMs = 20;
}

WorkerHandshake::WorkerHandshake() = default;

WorkerHandshake::~WorkerHandshake()
{
    dropThread();
}

void WorkerHandshake::dropThread()
{
    if (QThread *t = workerThread.load()) {
        // The work told its thread to quit as it ended.
        t->quit();
        t->wait();
        workerThread.store(nullptr);
        delete t;
    }
}

void WorkerHandshake::adoptThread(QObject *worker, QThread *thread)
{
    // After a previous run a worker that stayed there still belongs to the old worker thread;
    // once that thread object is gone Qt only lets the object be pulled to the calling thread
    // first.
    if (worker->thread() != QThread::currentThread())
        worker->moveToThread(QThread::currentThread());
    worker->moveToThread(thread);
}

bool WorkerHandshake::startWorker(const Launch &launch)
{
    QMutexLocker lock(&mutex);
    if (!launch.waitsForPreviousRun && running.load() != 0)
        return false;
    dropThread();

    worker = launch.worker;
    returnsHome = launch.returnsHome;
    homeThread = QThread::currentThread();
    const unsigned before = generation.load();
    auto *thread = new QThread();
    if (!launch.threadName.isEmpty())
        thread->setObjectName(launch.threadName);
    workerThread.store(thread);
    if (worker) {
        adoptThread(worker, thread);
        QObject::connect(thread, &QThread::started, worker, launch.body, launch.connection);
    } else {
        QObject::connect(thread, &QThread::started, thread, launch.body, Qt::DirectConnection);
    }
    // Cleared here, not by the work: once start has returned, the owner may stop before the work
    // has come to its loop, and that request must not be wiped out. Running is raised here for
    // the same reason: a stop that comes before the work begins must still wait for it.
    stopRequested.store(0);
    running.store(1);
    thread->start(launch.priority);

    // Looked at every 20 ms: work that is up late, or a loaded machine that oversleeps a poll,
    // still ends the wait through the generation count.
    QElapsedTimer waited;
    waited.start();
    while (generation.load() == before) {
        if (launch.upTimeoutMs >= 0 && waited.elapsed() >= launch.upTimeoutMs)
            break;
        platform::sleepMs(PollMs);
    }
    return true;
}

bool WorkerHandshake::stopWorker(const std::function<void()> &cancel)
{
    if (workerThread.load() && QThread::currentThread() == workerThread.load()) {
        // The work asks itself to end: it sees the request once it is back in its loop.
        if (running.load() != 0)
            stopRequested.store(1);
        return false;
    }
    QMutexLocker lock(&mutex);
    const bool wasRunning = running.load() != 0;
    if (wasRunning) {
        stopRequested.store(1);
        // The work may end by itself right between the test above and the request: it has then
        // already cleared the request and will not clear it again, so a cleared running flag
        // ends the wait as well.
        while (stopRequested.load() != 0 && running.load() != 0) {
            if (cancel)
                cancel();
            platform::sleepMs(PollMs);
        }
        if (running.load() == 0)
            stopRequested.store(0);
    }
    // The work still has its tail to run once the flags are down (its last lines, the quit of its
    // thread), and the owner may delete the object right after stop: wait for the thread to end
    // as well. The wait is bounded: the work is all the thread runs, and it quits the thread as
    // it ends. This also covers work that ended by itself and is still in that tail.
    if (QThread *t = workerThread.load())
        t->wait();
    return wasRunning;
}

void WorkerHandshake::workerBegins(bool up)
{
    running.store(1);
    if (up)
        workerUp();
}

void WorkerHandshake::workerUp()
{
    generation.fetch_add(1);
}

void WorkerHandshake::workerEnds(const std::function<void()> &cleared)
{
    // Home before the flags drop: once they are down, the owner may delete the worker.
    if (worker && returnsHome && homeThread)
        worker->moveToThread(homeThread);
    stopRequested.store(0);
    running.store(0);
    if (cleared)
        cleared();
    if (QThread *t = QThread::currentThread())
        t->quit();
}

bool WorkerHandshake::keepRunning() const
{
    return running.load() != 0 && stopRequested.load() == 0;
}
