#pragma once

#include "foundation/workerthreadcore.h"

// Base of the casting engine's loop workers (keep-alive, audio encoder). A subclass supplies
// run() and loops while keepRunning() holds; the owner calls start() and stop() from its own
// thread and deletes the object after stop().
class desktop_thread : public WorkerThreadCore
{
    Q_OBJECT

public:
    desktop_thread();
    ~desktop_thread() override;

protected:
    Qt::ConnectionType startedConnection() const override;
    void traceDoWorkBegin() override;
    void traceDoWorkCleared() override;
    void traceStopBegin() override;
    void traceStopOver() override;
};
