#include "foundation/ethread.h"
#include "tests/support/qtmessages.h"
#include "tests/support/workerbasecases.h"

#include <QtTest>

using Cases = workercases::Cases<EThread>;
using Worker = workercases::ScriptedWorker<EThread>;

namespace {
// The handshake's debug lines, kept out of the test's output.
QtMessageCollector g_lines(
    [](QtMsgType type, const QString &message) { return type == QtDebugMsg && message.startsWith(QLatin1String("E")); },
    false);
}  // namespace

class TestEThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_lines.install(); }
    void cleanupTestCase() { g_lines.uninstall(); }
    void init() { g_lines.take(); }

    // The handshake's lines go to Qt's debug output, in this order.
    void debugLines()
    {
        {
            Worker w(Worker::LoopUntilStopped);
            w.start();
            w.stop();
            QVERIFY(w.worker()->wait(10000));
        }
        // stop() waits for the worker thread, so the worker's last line comes before its own.
        QCOMPARE(g_lines.take(), QStringList({"ETHread start", "EThread doWork beign ", "EThread stop begin\n",
                                              "EThread doWork over", "EThread stop over\n"}));
        {
            Worker idle(Worker::LoopUntilStopped);
            idle.stop();
        }
        QCOMPARE(g_lines.take(), QStringList({"EThread stop begin\n", "EThread stop over\n"}));
    }

    // started() reaches doWork() directly, on the worker thread.
    void directConnection() { Cases::startedReachesDoWork(Qt::DirectConnection); }

    NORVALT_WORKER_BASE_CASES
};

QTEST_GUILESS_MAIN(TestEThread)
#include "tst_ethread.moc"
