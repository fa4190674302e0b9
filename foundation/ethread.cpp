/*
 * Supplies a direct connection type, under which Qt runs a slot in the emitting thread, and one
 * debug line for each trace hook of the base class.
 */
#include "ethread.h"

#include <QDebug>

EThread::EThread() = default;

EThread::~EThread() = default;

Qt::ConnectionType EThread::startedConnection() const
{
    return Qt::DirectConnection;
}

void EThread::traceStart()
{
    qDebug() << "ETHread start";
}

void EThread::traceDoWorkBegin()
{
    qDebug() << "EThread doWork beign ";
}

void EThread::traceDoWorkOver()
{
    qDebug() << "EThread doWork over";
}

void EThread::traceStopBegin()
{
    qDebug() << "EThread stop begin\n";
}

void EThread::traceStopOver()
{
    qDebug() << "EThread stop over\n";
}
