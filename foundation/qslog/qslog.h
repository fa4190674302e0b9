#pragma once

#include <QDebug>
#include <QString>
#include <QSharedPointer>
#include <atomic>

namespace QsLogging {

enum Level {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
    Fatal = 5,
    Off = 6,
};

class Destination;
using DestinationPtr = QSharedPointer<Destination>;
class LoggerImpl;

// The five-character level text ("INFO " and "WARN " end in a blank); empty for Off, "INFO " for
// anything unknown.
QString levelToText(int level);

// The process-wide logger: one writer thread hands every line to every destination in order.
class Logger
{
public:
    static Logger &instance();

    int level() const { return m_level.load(std::memory_order_relaxed); }
    void setLevel(int level) { m_level.store(level, std::memory_order_relaxed); }

    void addDestination(const DestinationPtr &destination);

    // Queues a finished line for the writer thread.
    void enqueueWrite(const QString &message, int level);

    // Waits until every queued line has been written (at most msecs; -1 waits without limit).
    // A normal shut-down calls this so the last lines of a run reach the file.
    bool waitForWritten(int msecs = -1);

    // Writes one line to every destination, in order of addition (the writer thread's job).
    void write(const QString &message, int level);

private:
    Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    LoggerImpl *m_d;
    std::atomic<int> m_level;
};

// One message under construction; its destructor sends it.
class LogLine
{
public:
    explicit LogLine(int level) : m_level(level), m_qtDebug(&m_buffer) {}
    ~LogLine() { writeToLog(); }

    QDebug &stream() { return m_qtDebug; }

private:
    void writeToLog();

    int m_level;
    QString m_buffer;
    QDebug m_qtDebug;
};

// Formats one line as the logger writes it: "<level text> <yyyy-MM-dd hh:mm:ss.zzz> <message>".
QString formatLine(int level, const QString &message);

}  // namespace QsLogging

// Call sites test the level first, so a suppressed line builds nothing. (A one-pass loop rather
// than if/else, so a call site under an unbraced if cannot capture a following else.)
#define QLOG_AT(lvl)                                                                                                   \
    for (bool qslogPass_ = QsLogging::Logger::instance().level() <= (lvl); qslogPass_; qslogPass_ = false)             \
    QsLogging::LogLine(lvl).stream()

#define QLOG_TRACE() QLOG_AT(QsLogging::Trace)
#define QLOG_DEBUG() QLOG_AT(QsLogging::Debug)
#define QLOG_INFO() QLOG_AT(QsLogging::Info)
#define QLOG_WARN() QLOG_AT(QsLogging::Warn)
#define QLOG_ERROR() QLOG_AT(QsLogging::Error)
#define QLOG_FATAL() QLOG_AT(QsLogging::Fatal)

// The updater's printf-style log function: the text is formatted into a zero-filled 4096-byte
// buffer (at most 4095 characters) and, at Debug or finer, written as one unquoted Debug line.
void updaterLog(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The same formatting, for the engine's traces that are built and then dropped.
void formatTrace(char (&buffer)[4096], const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
