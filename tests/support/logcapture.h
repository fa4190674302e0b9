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
        QMutexLocker lock(&m_mutex);
        m_lines.append(message);
        m_levels.append(level);
    }
    bool isUsable() override { return true; }

    // Every line written so far (after the writer thread has caught up); forgets them.
    QStringList take()
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&m_mutex);
        QStringList out = m_lines;
        m_lines.clear();
        m_levels.clear();
        return out;
    }
    // The same, each line with its level.
    QList<Entry> takeEntries()
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&m_mutex);
        QList<Entry> out;
        for (int i = 0; i < m_lines.size(); ++i)
            out.append({m_levels.at(i), m_lines.at(i)});
        m_lines.clear();
        m_levels.clear();
        return out;
    }
    // Whether a line written so far holds the text (after the writer thread has caught up);
    // keeps them.
    bool has(const QString &text)
    {
        QsLogging::Logger::instance().waitForWritten(20000);
        QMutexLocker lock(&m_mutex);
        return !m_lines.filter(text).isEmpty();
    }
    // Forgets every line written so far.
    void clear() { take(); }
    // How many of the lines that have reached the capture so far hold the text, without waiting
    // for the writer thread: for a test that polls; keeps them.
    int countNow(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.filter(text).size();
    }

private:
    QMutex m_mutex;
    QStringList m_lines;
    QList<QsLogging::Level> m_levels;  // one for each of m_lines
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
