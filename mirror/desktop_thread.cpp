#include "desktop_thread.h"

#include "foundation/qslog/qslog.h"

desktop_thread::desktop_thread() = default;

desktop_thread::~desktop_thread() = default;

Qt::ConnectionType desktop_thread::startedConnection() const
{
    // The object already lives in the worker thread when started() is sent there, so the
    // automatic connection calls doWork() directly on that thread.
    return Qt::AutoConnection;
}

void desktop_thread::traceDoWorkBegin()
{
    QLOG_DEBUG() << "desktop_thread doWork begin" << QThread::currentThread();
}

void desktop_thread::traceDoWorkCleared()
{
    QLOG_DEBUG() << "desktop_thread doWork over, running" << m_running.load();
}

void desktop_thread::traceStopBegin()
{
    QLOG_DEBUG() << "desktop_thread stop begin\n";
}

void desktop_thread::traceStopOver()
{
    QLOG_DEBUG() << "desktop_thread stop over\n";
}
