#pragma once

// Collects what the program writes to Qt's message output (qDebug, qWarning, ...) while a test
// runs, for the test to read back. One collector is installed at a time:
//
//     QtMessageCollector g_messages;        // keeps every message
//     initTestCase():    g_messages.install();
//     cleanupTestCase(): g_messages.uninstall();
//     a case:            QVERIFY(g_messages.take().contains("..."));
//
// Messages the filter does not keep go on to the handler installed before; kept ones too unless
// passing them on is turned off (a test that floods the output with them).

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <utility>

class QtMessageCollector
{
public:
    // Which messages to keep; an empty filter keeps every one.
    using Filter = std::function<bool(QtMsgType type, const QString &text)>;

    explicit QtMessageCollector(Filter keep = Filter(), bool passKeptOn = true)
        : m_keep(std::move(keep)), m_passKeptOn(passKeptOn)
    {
    }
    ~QtMessageCollector() { uninstall(); }
    QtMessageCollector(const QtMessageCollector &) = delete;
    QtMessageCollector &operator=(const QtMessageCollector &) = delete;

    void install()
    {
        Q_ASSERT(!s_current.load());
        const QtMessageHandler previous = qInstallMessageHandler(&QtMessageCollector::handle);
        if (previous != &QtMessageCollector::handle)
            s_previous = previous;
        s_current = this;
    }
    void uninstall()
    {
        QtMessageCollector *self = this;
        if (!s_current.compare_exchange_strong(self, nullptr))
            return;
        qInstallMessageHandler(s_previous);
    }

    // Whether kept messages also go on to the handler installed before.
    void setPassKeptOn(bool on) { m_passKeptOn = on; }

    // Every message kept so far; forgets them.
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        QStringList out = m_messages;
        m_messages.clear();
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageCollector *self = s_current.load();
        if (self && (!self->m_keep || self->m_keep(type, text))) {
            {
                QMutexLocker lock(&self->m_mutex);
                self->m_messages.append(text);
            }
            if (!self->m_passKeptOn)
                return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline std::atomic<QtMessageCollector *> s_current{nullptr};
    // Qt's own handler (or whatever was installed before the first collector); kept after
    // uninstall() for a thread that is still inside handle().
    static inline QtMessageHandler s_previous = nullptr;

    Filter m_keep;
    std::atomic<bool> m_passKeptOn;
    QMutex m_mutex;
    QStringList m_messages;
};
