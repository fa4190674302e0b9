#pragma once

// The start/stop handshake shared by the two loop-worker bases (EThread for the receiver side,
// desktop_thread for the casting engine). They differ only in how started() reaches doWork() and
// in their debug lines, which the subclasses supply through the hooks below.

#include "workerhandshake.h"

#include <QThread>
#include <QWaitCondition>

class WorkerThreadCore : public QThread, protected WorkerHandshake
{
    Q_OBJECT

public:
    WorkerThreadCore();
    ~WorkerThreadCore() override;

    // Starts the loop on a fresh thread and returns once the loop has come up (or, for a loop
    // so short that it is over before the first look, once it has been through). A start while
    // the loop runs waits for it to end.
    void start();
    // Asks the loop to end and returns once it, the clean-up of doWork() and the worker thread
    // are over; at once when the worker was never started. Called on the worker thread itself,
    // it only asks.
    void stop();
    using WorkerHandshake::keepRunning;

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

private:
    QMutex m_sleepMutex;
    QWaitCondition m_sleepCondition;  // woken by stop()
};
