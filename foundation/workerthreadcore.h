#pragma once

// The start/stop handshake shared by the two loop-worker bases (EThread for the receiver side,
// desktop_thread for the casting engine). They differ only in how started() reaches doWork() and
// in their debug lines, which the subclasses supply through the hooks below.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class WorkerThreadCore : public QThread
{
    Q_OBJECT

public:
    WorkerThreadCore();
    ~WorkerThreadCore() override;

    // Starts the loop on a fresh thread and returns once the loop has come up (or, for a loop
    // so short that it is over before the first poll, once it has been through).
    void start();
    // Asks the loop to end and returns once it, the clean-up of doWork() and the worker thread
    // are over; at once when the worker was never started. Called on the worker thread itself,
    // it does not wait for that thread.
    void stop();
    bool keepRunning() const;

public slots:
    void doWork();

protected:
    // The subclass's loop; it returns soon after keepRunning() turns false.
    void run() override = 0;

    virtual Qt::ConnectionType startedConnection() const = 0;
    virtual void traceStart() {}
    virtual void traceDoWorkBegin() {}
    // After the flags are cleared, before the worker thread is told to quit.
    virtual void traceDoWorkCleared() {}
    // After the worker thread is told to quit.
    virtual void traceDoWorkOver() {}
    virtual void traceStopBegin() {}
    virtual void traceStopOver() {}
    // Called by stop() right after the request is raised: a loop that waits on a condition of its
    // own wakes it here (under that condition's mutex), so it needs no short time-out to see a stop.
    virtual void wakeForStop() {}

    // Sleeps up to ms, less when stop() comes meanwhile; false once the loop is to end. One wake-up
    // per call instead of polling the flag: each wake of a thread costs CPU on an idle machine.
    bool sleepUnlessStopped(int ms);

    QThread *workerThread = nullptr;
    QMutex mutex;
    std::atomic<int> running{0};
    std::atomic<int> stopRequested{0};
    // Bumped each time doWork() begins: lets start() see a loop that came and went between two
    // polls of the running flag.
    std::atomic<unsigned> generation{0};

private:
    QMutex sleepMutex;
    QWaitCondition sleepCondition;  // woken by stop()

    // Moves this object onto a new thread, also when the previous worker thread is gone.
    void adoptThread(QThread *thread);
};
