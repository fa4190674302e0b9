#include "foundation/workerhandshake.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

// The handshake as the pipelines use it: an object that moves to the worker thread and comes
// back, one that moves there and stays, one that stays home while only its work runs there.
// (The loop-worker bases run their own suites over the same core.)
namespace {

enum class Script {
    EndsAtOnce,      // the work returns at once
    Loops,           // loops until asked to stop
    StopsItself,     // asks itself to stop from inside its loop
    StopsInTail,     // asks itself to stop after its flags are down
    WaitsForCancel,  // blocks until the stop's cancel lets it go, then loops on
    UpLate,          // counts as up only 150 ms after it began
};

enum class Placement { ReturnsHome, Stays, NotMoved };

class Worker : public QObject
{
public:
    Worker(Script script, Placement placement) : script(script), placement(placement) {}
    ~Worker() override
    {
        handshake.stopWorker([this] { cancelled.release(); });
    }

    bool start(bool waitsForPrevious = false, int upTimeoutMs = -1)
    {
        WorkerHandshake::Launch launch;
        launch.body = [this] { body(); };
        launch.worker = placement == Placement::NotMoved ? nullptr : this;
        launch.returnsHome = placement == Placement::ReturnsHome;
        launch.waitsForPreviousRun = waitsForPrevious;
        launch.upTimeoutMs = upTimeoutMs;
        return handshake.startWorker(launch);
    }
    bool stop()
    {
        return handshake.stopWorker([this] { cancelled.release(); });
    }

    WorkerHandshake handshake;
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnOwnThread{false};
    std::atomic<bool> upMarked{false};
    std::atomic<int> selfStopResult{-1};
    std::atomic<QThread *> bodyThread{nullptr};
    QSemaphore cancelled;

private:
    void body()
    {
        bodyThread = QThread::currentThread();
        ranOnOwnThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        ++runs;
        handshake.workerBegins(script != Script::UpLate);
        switch (script) {
        case Script::EndsAtOnce:
            break;
        case Script::Loops:
            while (handshake.keepRunning())
                QThread::msleep(1);
            break;
        case Script::StopsItself:
            QThread::msleep(20);
            selfStopResult = handshake.stopWorker() ? 1 : 0;
            while (handshake.keepRunning())
                QThread::msleep(1);
            break;
        case Script::StopsInTail:
            break;
        case Script::WaitsForCancel:
            // Like a grab that waits for the next frame: only the cancel ends the wait.
            cancelled.acquire();
            while (handshake.keepRunning())
                QThread::msleep(1);
            break;
        case Script::UpLate:
            QThread::msleep(150);
            upMarked = true;
            handshake.workerUp();
            while (handshake.keepRunning())
                QThread::msleep(1);
            break;
        }
        handshake.workerEnds();
        if (script == Script::StopsInTail)
            selfStopResult = handshake.stopWorker() ? 1 : 0;
    }

    Script script;
    Placement placement;
};

QThread *mainThread()
{
    return QCoreApplication::instance()->thread();
}

}  // namespace

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Placement)

class TestWorkerHandshake : public QObject
{
    Q_OBJECT

private slots:
    // One start and one stop: what start returned, that the work ran once on its own thread,
    // what stop returned, and the thread the object ends on.
    void startStop_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<Placement>("placement");
        QTest::addColumn<bool>("stopFindsItRunning");
        QTest::addColumn<int>("selfStop");  // what the work's own stop returned; -1 none

        QTest::newRow("loop, goes home") << Script::Loops << Placement::ReturnsHome << true << -1;
        QTest::newRow("loop, stays") << Script::Loops << Placement::Stays << true << -1;
        QTest::newRow("loop, not moved") << Script::Loops << Placement::NotMoved << true << -1;
        QTest::newRow("ends at once, goes home") << Script::EndsAtOnce << Placement::ReturnsHome << false << -1;
        QTest::newRow("ends at once, not moved") << Script::EndsAtOnce << Placement::NotMoved << false << -1;
        // From inside the loop it only asks; nothing waits for the thread it runs on.
        QTest::newRow("stops itself in its loop") << Script::StopsItself << Placement::ReturnsHome << false << 0;
        QTest::newRow("stops itself in its tail") << Script::StopsInTail << Placement::ReturnsHome << false << 0;
        QTest::newRow("stop cancels a pending wait") << Script::WaitsForCancel << Placement::ReturnsHome << true << -1;
        QTest::newRow("up late") << Script::UpLate << Placement::NotMoved << true << -1;
    }

    void startStop()
    {
        QFETCH(Script, script);
        QFETCH(Placement, placement);
        QFETCH(bool, stopFindsItRunning);
        QFETCH(int, selfStop);

        Worker w(script, placement);
        QCOMPARE(w.handshake.runningFlag(), 0);
        QVERIFY(w.start());
        // start returns once the work is up: it has begun, and a work that is up late has said so.
        QCOMPARE(w.runs.load(), 1);
        if (script == Script::UpLate)
            QVERIFY(w.upMarked.load());
        if (script == Script::Loops)
            QVERIFY(w.handshake.keepRunning());
        if (!stopFindsItRunning)
            QTRY_COMPARE_WITH_TIMEOUT(w.handshake.runningFlag(), 0, 10000);

        QCOMPARE(w.stop(), stopFindsItRunning);
        QCOMPARE(w.handshake.runningFlag(), 0);
        QVERIFY(!w.handshake.keepRunning());
        QVERIFY(w.ranOnOwnThread.load());
        QVERIFY(w.bodyThread.load()->isFinished());
        QCOMPARE(w.selfStopResult.load(), selfStop);
        QThread *const expected = placement == Placement::Stays ? w.bodyThread.load() : mainThread();
        QCOMPARE(w.thread(), expected);
        // A second stop finds nothing to do.
        QCOMPARE(w.stop(), false);
    }

    void stopBeforeStart()
    {
        Worker w(Script::Loops, Placement::ReturnsHome);
        QElapsedTimer t;
        t.start();
        QCOMPARE(w.stop(), false);
        QCOMPARE(w.stop(), false);
        QVERIFY(t.elapsed() < 1000);
        QCOMPARE(w.runs.load(), 0);
        QCOMPARE(w.thread(), mainThread());
    }

    // A second start while the work runs does nothing, or waits for that run to end and runs it
    // again. After a stop the work starts again from the same owner, on a fresh thread.
    void startTwice_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("waitsForPrevious");
        QTest::addColumn<bool>("secondStarts");
        QTest::addColumn<int>("runs");

        QTest::newRow("running, ignored") << Script::Loops << false << false << 1;
        QTest::newRow("ended by itself, ignored") << Script::EndsAtOnce << false << true << 2;
        QTest::newRow("ended by itself, waits") << Script::EndsAtOnce << true << true << 2;
    }

    void startTwice()
    {
        QFETCH(Script, script);
        QFETCH(bool, waitsForPrevious);
        QFETCH(bool, secondStarts);
        QFETCH(int, runs);

        Worker w(script, Placement::ReturnsHome);
        QVERIFY(w.start(waitsForPrevious));
        if (script == Script::EndsAtOnce && !waitsForPrevious)
            QTRY_COMPARE_WITH_TIMEOUT(w.handshake.runningFlag(), 0, 10000);
        QThread *first = w.bodyThread.load();
        QCOMPARE(w.start(waitsForPrevious), secondStarts);
        QCOMPARE(w.runs.load(), runs);
        if (secondStarts)
            QVERIFY(w.bodyThread.load() != first);
        w.stop();
        QCOMPARE(w.thread(), mainThread());

        QVERIFY(w.start(waitsForPrevious));
        QCOMPARE(w.runs.load(), runs + 1);
        w.stop();
        QCOMPARE(w.thread(), mainThread());
    }

    // Work that never says it is up: start gives up waiting after its limit and stop still ends
    // the work.
    void upTimeout()
    {
        Worker late(Script::UpLate, Placement::ReturnsHome);
        QVERIFY(late.start(false, 20));
        QVERIFY(!late.upMarked.load());
        QTRY_COMPARE_WITH_TIMEOUT(late.runs.load(), 1, 10000);
        QCOMPARE(late.stop(), true);
        QCOMPARE(late.handshake.runningFlag(), 0);
        QVERIFY(late.upMarked.load());
        QCOMPARE(late.thread(), mainThread());
    }
};

QTEST_GUILESS_MAIN(TestWorkerHandshake)
#include "tst_workerhandshake.moc"
