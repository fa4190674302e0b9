#pragma once

// A log destination for tests: keeps every line the logger writes, for the test to read back.

#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"

#include <QMutex>
#include <QStringList>

class LogCapture : public QsLogging::Destination
{
public:
    void writeLine(const QString &message, QsLogging::Level) override
    {
        QMutexLocker lock(&mutex);
        lines.append(message);
    }
    bool isUsable() override { return true; }

    // Every line written so far (after the writer thread has caught up); forgets them.
    QStringList take()
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&mutex);
        QStringList out = lines;
        lines.clear();
        return out;
    }

    QMutex mutex;
    QStringList lines;
};
