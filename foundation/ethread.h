#pragma once

#include "workerthreadcore.h"

// Base of the receiver-side loop workers (connection manager, screenshot loader, preview event
// sender). A subclass supplies run() and loops while keepRunning() holds; the owner calls
// start() and stop() from the GUI thread and deletes the object after stop().
class EThread : public WorkerThreadCore
{
    Q_OBJECT

public:
    EThread();
    ~EThread() override;

protected:
    Qt::ConnectionType startedConnection() const override;
    void traceStart() override;
    void traceDoWorkBegin() override;
    void traceDoWorkOver() override;
    void traceStopBegin() override;
    void traceStopOver() override;
};
