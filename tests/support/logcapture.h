#pragma once

// A log destination for tests: keeps every line the logger writes, and its level, for the test
// to read back.

#include "foundation/qslog/qslog.h"
#include "foundation/qslog/qslogdest.h"

#include <QList>
#include <QMutex>
#include <QStringList>

class LogCapture : public QsLogging::Destination
{
public:
    struct Entry
    {
        QsLogging::Level level;
        QString text;
    };

    void writeLine(const QString &message, QsLogging::Level level) override
    {
        QMutexLocker lock(&mutex);
        lines.append(message);
        levels.append(level);
    }
    bool isUsable() override { return true; }

    // Every line written so far (after the writer thread has caught up); forgets them.
    QStringList take()
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&mutex);
        QStringList out = lines;
        lines.clear();
        levels.clear();
        return out;
    }
    // The same, each line with its level.
    QList<Entry> takeEntries()
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&mutex);
        QList<Entry> out;
        for (int i = 0; i < lines.size(); ++i)
            out.append({levels.at(i), lines.at(i)});
        lines.clear();
        levels.clear();
        return out;
    }
    // Whether a line written so far holds the text (after the writer thread has caught up);
    // keeps them.
    bool has(const QString &text)
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&mutex);
        return !lines.filter(text).isEmpty();
    }
    // Forgets every line written so far.
    void clear() { take(); }

    QMutex mutex;
    QStringList lines;
    QList<QsLogging::Level> levels;  // one for each of lines
};

// The one way a suite captures the log: makes a LogCapture, adds it to the logger's destinations
// and sets the logger's level (Trace: every line). The logger keeps it to the end of the program.
inline LogCapture *installLogCapture(QsLogging::Level level = QsLogging::Trace)
{
    auto *capture = new LogCapture;
    QsLogging::Logger::instance().setLevel(level);
    QsLogging::Logger::instance().addDestination(QsLogging::DestinationPtr(capture));
    return capture;
}
