#pragma once

// The start/stop handshake of an object whose work runs on a thread of its own: start returns
// once the work is up, stop asks it to end and returns once it and its thread are over. The loop
// workers (WorkerThreadCore) and the casting engine's pipelines (video, control session, pointer
// sender, sound) all go through it; what differs between them is given to startWorker() and to
// the calls the work itself makes.
//
// The owner calls startWorker() and stopWorker(); the work, on the worker thread, calls
// workerBegins() first, workerUp() once it counts as up (workerBegins() does it by default),
// loops while keepRunning() holds and ends with workerEnds().

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class WorkerHandshake
{
public:
    struct Launch
    {
        // The work, run on the new thread as it starts.
        std::function<void()> body;
        // The object that lives on the worker thread while the work runs; null when the object
        // stays where it is and only the work runs there.
        QObject *worker = nullptr;
        // Whether the worker goes back to the thread that started it as the work ends.
        bool returnsHome = true;
        // How the thread's started() reaches the body when a worker moves there.
        Qt::ConnectionType connection = Qt::AutoConnection;
        QThread::Priority priority = QThread::InheritPriority;
        // A start while the work still runs waits for that run to end and runs it again; else
        // it does nothing.
        bool waitsForPreviousRun = false;
        // How long start waits for the work to be up; -1 without a limit.
        int upTimeoutMs = -1;
        // The worker thread's name (seen in the system's thread list); none when empty.
        QString threadName;
    };

    WorkerHandshake();
    // Waits for a worker thread that is still there (the owner stops the work first).
    ~WorkerHandshake();

    // Starts the work on a fresh thread and returns once it is up (or, for work so short that it
    // is over before start looks, once it has been through), or once upTimeoutMs has passed.
    // False when the work was running and is left as it is.
    bool startWorker(const Launch &launch);
    // Asks the work to end; calls cancel (when set) at once and every 20 ms while it waits, to
    // cut short a wait of the work. Returns once the work and its thread are over; at once when
    // it was never started. Called on the worker thread itself it only asks. True when the work
    // was running.
    bool stopWorker(const std::function<void()> &cancel = {});

    // Called by the work.
    void workerBegins(bool up = true);
    void workerUp();
    // Sends the worker home (if it goes home), clears the flags, calls cleared (when set) and
    // tells the worker thread to quit.
    void workerEnds(const std::function<void()> &cleared = {});

    bool keepRunning() const;
    // 1 from start until the work has ended, else 0.
    int runningFlag() const { return m_running.load(); }
    // The flags themselves, for loops that read them as they are.
    const std::atomic<int> &runningState() const { return m_running; }
    const std::atomic<int> &stopRequestState() const { return m_stopRequested; }

protected:
    std::atomic<QThread *> m_workerThread{nullptr};
    QMutex m_mutex;
    std::atomic<int> m_running{0};
    std::atomic<int> m_stopRequested{0};

private:
    // Moves the worker onto a new thread, also when the previous worker thread is gone.
    static void adoptThread(QObject *worker, QThread *thread);
    void dropThread();

    QObject *m_worker = nullptr;
    bool m_returnsHome = true;
    QThread *m_homeThread = nullptr;
    // Bumped each time the work counts as up: lets start see work that came and went between
    // two looks.
    std::atomic<unsigned> m_generation{0};
};
