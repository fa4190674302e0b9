/*
 * Carries a log line from the call site to the destinations without making the caller wait for the
 * output. The destructor of a LogLine formats the text in the calling thread and queues it; a
 * single pool thread then takes the lines one by one and passes each to the destinations. The
 * level is tested only at the call site, in the QLOG macros, so whatever is queued gets written.
 */
#include "qslog.h"
#include "qslogdest.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRunnable>
#include <QThreadPool>
#include <QVector>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QsLogging {

namespace {
const QString &timeFormat()
{
    static const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    return fmt;
}
}  // namespace

QString levelToText(int level)
{
    switch (level) {
    case Trace:
        return QStringLiteral("TRACE");
    case Debug:
        return QStringLiteral("DEBUG");
    case Info:
        return QStringLiteral("INFO ");
    case Warn:
        return QStringLiteral("WARN ");
    case Error:
        return QStringLiteral("ERROR");
    case Fatal:
        return QStringLiteral("FATAL");
    case Off:
        return QString();
    default:
        return QStringLiteral("INFO ");
    }
}

QString formatLine(int level, const QString &message)
{
    // The message goes in last, so a "%1" inside it is left as it is.
    return QStringLiteral("%1 %2 %3")
        .arg(levelToText(level))
        .arg(QDateTime::currentDateTime().toString(timeFormat()))
        .arg(message);
}

// m_mutex guards m_destinations, which callers extend while the writer thread walks through it.
class LoggerImpl
{
public:
    LoggerImpl()
    {
        // One thread keeps the lines in the order they were queued; without expiry it stays alive
        // between bursts.
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
        m_destinations.reserve(2);
    }
    QThreadPool m_pool;
    QMutex m_mutex;
    QVector<DestinationPtr> m_destinations;
};

class LogWriterRunnable : public QRunnable
{
public:
    LogWriterRunnable(const QString &message, int level) : m_message(message), m_level(level) {}
    void run() override { Logger::instance().write(m_message, m_level); }

private:
    QString m_message;
    int m_level;
};

Logger::Logger() : m_d(new LoggerImpl), m_level(Info)
{
}

Logger &Logger::instance()
{
    // Never destroyed: lines may be logged until the very end of the process.
    static Logger *logger = new Logger;
    return *logger;
}

void Logger::addDestination(const DestinationPtr &destination)
{
    QMutexLocker lock(&m_d->m_mutex);
    m_d->m_destinations.push_back(destination);
}

void Logger::enqueueWrite(const QString &message, int level)
{
    // The pool deletes the runnable once it has run.
    m_d->m_pool.start(new LogWriterRunnable(message, level));
}

bool Logger::waitForWritten(int msecs)
{
    // False when msecs ran out with lines still unwritten.
    return m_d->m_pool.waitForDone(msecs);
}

void Logger::write(const QString &message, int level)
{
    // Held through all the writeLine() calls: a destination that called addDestination() from
    // there would deadlock, while logging from there merely queues another line.
    QMutexLocker lock(&m_d->m_mutex);
    for (const DestinationPtr &dest : qAsConst(m_d->m_destinations))
        dest->writeLine(message, static_cast<Level>(level));
}

void LogLine::writeToLog()
{
    // The time stamp is therefore that of the finished message, not of the later write.
    Logger::instance().enqueueWrite(formatLine(m_level, m_buffer), m_level);
}

}  // namespace QsLogging

void updaterLog(const char *format, ...)
{
    char buffer[4096];
    std::memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    // Formatting comes before the level test, so its cost is paid even when Debug lines are
    // suppressed.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    QLOG_DEBUG() << static_cast<const char *>(buffer);
}

void formatTrace(char (&buffer)[4096], const char *format, ...)
{
    std::memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}
