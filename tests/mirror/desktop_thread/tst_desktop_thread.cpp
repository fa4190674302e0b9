#include "mirror/desktop_thread.h"
#include "tests/support/workerbasecases.h"
#include "tests/support/logcapture.h"

#include <QtTest>

using Cases = workercases::Cases<desktop_thread>;
using Worker = workercases::ScriptedWorker<desktop_thread>;
using namespace QsLogging;

namespace {
// The worker's own lines in the log: at Debug, naming desktop_thread. Forgets every line.
QStringList threadLines(LogCapture &log)
{
    QStringList out;
    for (const LogCapture::Entry &e : log.takeEntries()) {
        if (e.level == Debug && e.text.contains(QLatin1String("desktop_thread")))
            out << e.text;
    }
    return out;
}
}  // namespace

class TestDesktopThread : public QObject
{
    Q_OBJECT

    LogCapture *dest = nullptr;

private slots:
    void initTestCase() { dest = installLogCapture(QsLogging::Debug); }
    void init() { dest->clear(); }

    // The handshake's lines go to the log at Debug; the thread object and the cleared running
    // flag are in the doWork lines. Every streamed item is followed by a blank, the stop lines'
    // line feed included.
    void debugLines()
    {
        QString workerName;
        {
            Worker w(Worker::LoopUntilStopped);
            w.start();
            QDebug(&workerName).nospace() << w.worker();
            w.stop();
            QVERIFY(w.worker()->wait(10000));
        }
        const QStringList lines = threadLines(*dest);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].contains("desktop_thread doWork begin") && lines[0].contains(workerName),
                 qPrintable(lines[0] + " / " + workerName));
        QVERIFY2(lines[1].endsWith("desktop_thread stop begin\n "), qPrintable(lines.join("|")));
        // The worker's last line and stop()'s last line race each other.
        const bool overFirst = lines[2].contains("running 0");
        const QString over = overFirst ? lines[2] : lines[3];
        const QString stopOver = overFirst ? lines[3] : lines[2];
        QVERIFY2(over.contains("desktop_thread doWork over, running 0"), qPrintable(over));
        QVERIFY(stopOver.endsWith("desktop_thread stop over\n "));

        {
            Worker idle(Worker::LoopUntilStopped);
            idle.stop();
        }
        const QStringList idleLines = threadLines(*dest);
        QCOMPARE(idleLines.size(), 2);
        QVERIFY(idleLines[0].endsWith("desktop_thread stop begin\n "));
        QVERIFY(idleLines[1].endsWith("desktop_thread stop over\n "));

        // Above Debug the handshake writes nothing.
        Logger::instance().setLevel(Info);
        {
            Worker w(Worker::ReturnAtOnce);
            w.start();
            w.stop();
        }
        Logger::instance().setLevel(Debug);
        QCOMPARE(threadLines(*dest), QStringList());
    }

    // started() reaches doWork() through the automatic connection, still on the worker thread.
    void automaticConnection() { Cases::startedReachesDoWork(Qt::AutoConnection); }

    NORVALT_WORKER_BASE_CASES
};

QTEST_GUILESS_MAIN(TestDesktopThread)
#include "tst_desktop_thread.moc"
