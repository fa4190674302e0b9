#include "workerhandshake.h"

#include "platform/clock.h"

#include <QElapsedTimer>

namespace {
const unsigned kPollMs = 20;
}

WorkerHandshake::WorkerHandshake() = default;

WorkerHandshake::~WorkerHandshake()
{
    dropThread();
}

void WorkerHandshake::dropThread()
{
    if (QThread *t = m_workerThread.load()) {
        // The work told its thread to quit as it ended.
        t->quit();
        t->wait();
        m_workerThread.store(nullptr);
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
    QMutexLocker lock(&m_mutex);
    if (!launch.waitsForPreviousRun && m_running.load() != 0)
        return false;
    dropThread();

    m_worker = launch.worker;
    m_returnsHome = launch.returnsHome;
    m_homeThread = QThread::currentThread();
    const unsigned before = m_generation.load();
    auto *thread = new QThread();
    if (!launch.threadName.isEmpty())
        thread->setObjectName(launch.threadName);
    m_workerThread.store(thread);
    if (m_worker) {
        adoptThread(m_worker, thread);
        QObject::connect(thread, &QThread::started, m_worker, launch.body, launch.connection);
    } else {
        QObject::connect(thread, &QThread::started, thread, launch.body, Qt::DirectConnection);
    }
    // Cleared here, not by the work: once start has returned, the owner may stop before the work
    // has come to its loop, and that request must not be wiped out. Running is raised here for
    // the same reason: a stop that comes before the work begins must still wait for it.
    m_stopRequested.store(0);
    m_running.store(1);
    thread->start(launch.priority);

    // Looked at every 20 ms: work that is up late, or a loaded machine that oversleeps a poll,
    // still ends the wait through the generation count.
    QElapsedTimer waited;
    waited.start();
    while (m_generation.load() == before) {
        if (launch.upTimeoutMs >= 0 && waited.elapsed() >= launch.upTimeoutMs)
            break;
        platform::sleepMs(kPollMs);
    }
    return true;
}

bool WorkerHandshake::stopWorker(const std::function<void()> &cancel)
{
    if (m_workerThread.load() && QThread::currentThread() == m_workerThread.load()) {
        // The work asks itself to end: it sees the request once it is back in its loop.
        if (m_running.load() != 0)
            m_stopRequested.store(1);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    const bool wasRunning = m_running.load() != 0;
    if (wasRunning) {
        m_stopRequested.store(1);
        // The work may end by itself right between the test above and the request: it has then
        // already cleared the request and will not clear it again, so a cleared running flag
        // ends the wait as well.
        while (m_stopRequested.load() != 0 && m_running.load() != 0) {
            if (cancel)
                cancel();
            platform::sleepMs(kPollMs);
        }
        if (m_running.load() == 0)
            m_stopRequested.store(0);
    }
    // The work still has its tail to run once the flags are down (its last lines, the quit of its
    // thread), and the owner may delete the object right after stop: wait for the thread to end
    // as well. The wait is bounded: the work is all the thread runs, and it quits the thread as
    // it ends. This also covers work that ended by itself and is still in that tail.
    if (QThread *t = m_workerThread.load())
        t->wait();
    return wasRunning;
}

void WorkerHandshake::workerBegins(bool up)
{
    m_running.store(1);
    if (up)
        workerUp();
}

void WorkerHandshake::workerUp()
{
    m_generation.fetch_add(1);
}

void WorkerHandshake::workerEnds(const std::function<void()> &cleared)
{
    // Home before the flags drop: once they are down, the owner may delete the worker.
    if (m_worker && m_returnsHome && m_homeThread)
        m_worker->moveToThread(m_homeThread);
    m_stopRequested.store(0);
    m_running.store(0);
    if (cleared)
        cleared();
    if (QThread *t = QThread::currentThread())
        t->quit();
}

bool WorkerHandshake::keepRunning() const
{
    return m_running.load() != 0 && m_stopRequested.load() == 0;
}
