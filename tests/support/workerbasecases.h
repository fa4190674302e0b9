#pragma once

// Cases shared by the suites of the two loop-worker bases (EThread, desktop_thread): both promise
// the same handshake, so the same cases run against each.

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace workercases {

inline qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

inline bool threadAlive(long tid)
{
    return QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(tid));
}

// A worker whose loop is scripted by the test.
template <class Base>
class ScriptedWorker : public Base
{
public:
    enum Mode {
        ReturnAtOnce,      // run() returns immediately
        FreezeOwner,       // run() freezes the owner's thread for 300 ms, then returns
        LoopUntilStopped,  // run() loops on keepRunning()
        EndByItself,       // run() lasts runMs, then returns without being asked
    };

    explicit ScriptedWorker(Mode m, int runMs = 0) : mode(m), runMs(runMs) {}
    // A failed check may leave a loop running: end it, or the base's destructor would wait.
    ~ScriptedWorker() override
    {
        if (this->m_running.load())
            this->stop();
    }

    std::atomic<int> runCalls{0};
    std::atomic<qint64> runEnteredAt{-1};
    std::atomic<qint64> runReturnedAt{-1};
    std::atomic<bool> sawKeepRunning{false};
    std::atomic<bool> ranOnWorkerThread{false};
    std::atomic<long> workerTid{0};
    std::atomic<bool> *go = nullptr;  // EndByItself: when set, spin until *go
    pthread_t owner = pthread_self();

    // Runs on the worker thread as doWork() begins, before it touches the flags.
    std::function<void()> onDoWorkBegin;
    // Runs on the worker thread as the last step of doWork(), after its thread was told to quit.
    std::function<void()> onDoWorkOver;
    // Set by a test's last hook. Heap-held, so that a write after the worker was deleted is seen
    // by the address sanitizer.
    std::vector<int> tailMark = std::vector<int>(1, 0);

    using Base::keepRunning;
    void setRunningFlag(int v) { this->m_running.store(v); }
    void setStopFlag(int v) { this->m_stopRequested.store(v); }
    QThread *worker() const { return this->m_workerThread; }
    int runningFlag() const { return this->m_running.load(); }
    int stopFlag() const { return this->m_stopRequested.load(); }
    // The two bases differ only in how started() reaches doWork(); nothing else tells them apart.
    Qt::ConnectionType startedType() const { return this->startedConnection(); }

protected:
    void traceDoWorkBegin() override
    {
        Base::traceDoWorkBegin();
        if (onDoWorkBegin)
            onDoWorkBegin();
    }

    void traceDoWorkOver() override
    {
        Base::traceDoWorkOver();
        if (onDoWorkOver)
            onDoWorkOver();
    }

    void run() override
    {
        ++runCalls;
        runEnteredAt = nowMs();
        workerTid = long(syscall(SYS_gettid));
        ranOnWorkerThread = QThread::currentThread() == this->m_workerThread
                            && QThread::currentThread() != QCoreApplication::instance()->thread();
        sawKeepRunning = keepRunning();
        switch (mode) {
        case ReturnAtOnce:
            break;
        case FreezeOwner:
            pthread_kill(owner, SIGUSR1);
            break;
        case LoopUntilStopped:
            while (keepRunning())
                QThread::msleep(1);
            break;
        case EndByItself:
            if (go) {
                // Past the minimum duration, then end on the test's signal, as close as possible
                // to its stop() call.
                QThread::msleep(105);
                while (!go->load(std::memory_order_acquire))
                    std::this_thread::yield();
            } else {
                QThread::msleep(runMs);
            }
            break;
        }
        runReturnedAt = nowMs();
    }

private:
    Mode mode;
    int runMs;
};

// Aborts the process with a message when a step of a stress test hangs: a hang in start() or
// stop() never returns, so it cannot be caught as a test failure in the same thread.
class Watchdog
{
public:
    Watchdog(const char *what, int limitMs) : what(what), limitMs(limitMs), thread([this] { watch(); }) {}
    ~Watchdog()
    {
        done = true;
        thread.join();
    }
    void beat() { lastBeat = nowMs(); }

private:
    void watch()
    {
        lastBeat = nowMs();
        while (!done) {
            if (nowMs() - lastBeat > limitMs) {
                std::fprintf(stderr, "watchdog: %s made no progress for %d ms\n", what, limitMs);
                std::fflush(stderr);
                std::abort();
            }
            QThread::msleep(50);
        }
    }
    const char *what;
    int limitMs;
    std::atomic<bool> done{false};
    std::atomic<qint64> lastBeat{0};
    std::thread thread;
};

// Keeps every core busy while it lives, so that a thread of lower priority oversleeps its polls.
class CpuHogs
{
public:
    explicit CpuHogs(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                volatile unsigned x = 0;
                while (!done.load(std::memory_order_relaxed))
                    ++x;
            });
    }
    ~CpuHogs()
    {
        done = true;
        for (auto &t : threads)
            t.join();
    }

private:
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
};

inline void freezeThisThread(int)
{
    // Sleeps through the worker's whole short loop, as an owner starved of CPU would.
    timespec ts{0, 300 * 1000 * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

inline void lowerToIdlePriority()
{
    sched_param p{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
}

template <class Base>
struct Cases
{
    using W = ScriptedWorker<Base>;

    // run() that returns at once: doWork() still keeps the worker up 100 ms, start() returns
    // and the thread ends by itself.
    static void shortRun()
    {
        W w(W::ReturnAtOnce);
        QCOMPARE(w.runningFlag(), 0);
        QCOMPARE(w.stopFlag(), 0);
        QVERIFY(w.worker() == nullptr);
        w.start();
        QVERIFY(w.worker() != nullptr);
        QVERIFY(w.worker()->wait(10000));
        // start() may return between the running flag going up and run() being entered, so what
        // run() saw is looked at once the thread is over.
        QCOMPARE(w.runCalls.load(), 1);
        QVERIFY(w.ranOnWorkerThread.load());
        QVERIFY(w.sawKeepRunning.load());
        QVERIFY(w.runReturnedAt.load() >= 0);
        const qint64 finishedAt = nowMs();
        QVERIFY2(finishedAt - w.runEnteredAt.load() >= 100,
                 qPrintable(QString::number(finishedAt - w.runEnteredAt.load())));
        QCOMPARE(w.runningFlag(), 0);
        QCOMPARE(w.stopFlag(), 0);
        QVERIFY(!w.keepRunning());
        w.stop();  // the loop has ended: returns at once
        QCOMPARE(w.stopFlag(), 0);
    }

    // stop() returns only once run() has returned and the minimum duration has passed.
    static void stopWaitsForLoop()
    {
        W w(W::LoopUntilStopped);
        w.start();
        QVERIFY(w.keepRunning());
        QCOMPARE(w.runningFlag(), 1);
        const qint64 stopAt = nowMs();
        w.stop();
        const qint64 stoppedAt = nowMs();
        QVERIFY(w.runReturnedAt.load() >= 0);
        QVERIFY(w.runReturnedAt.load() <= stoppedAt);
        QCOMPARE(w.runningFlag(), 0);
        QCOMPARE(w.stopFlag(), 0);
        QVERIFY(!w.keepRunning());
        // The loop had run for less than 100 ms only if stop() came early; then the extra wait.
        if (w.runReturnedAt.load() - w.runEnteredAt.load() < 100)
            QVERIFY(stoppedAt - stopAt >= 100 - 5);
        QVERIFY(w.worker()->wait(10000));
    }

    static void stopNeverStarted()
    {
        W w(W::LoopUntilStopped);
        QElapsedTimer t;
        t.start();
        w.stop();
        w.stop();
        QVERIFY(t.elapsed() < 1000);
        QCOMPARE(w.runCalls.load(), 0);
        QVERIFY(w.worker() == nullptr);
    }

    // Deleting a stopped worker leaves no thread behind, for any number of start/stop rounds.
    static void noThreadLeftBehind()
    {
        for (int round = 0; round < 3; ++round) {
            auto w = std::make_unique<W>(round == 1 ? W::ReturnAtOnce : W::LoopUntilStopped);
            w->start();
            QTRY_VERIFY_WITH_TIMEOUT(w->workerTid.load() > 0, 10000);
            const long tid = w->workerTid.load();
            QVERIFY(threadAlive(tid) || round == 1);
            w->stop();
            w.reset();
            // The thread has been waited for; the kernel task ends a moment after the wait
            // returns (the thread still unwinds its last frames), so allow it that moment.
            QTRY_VERIFY_WITH_TIMEOUT(!threadAlive(tid), 5000);
        }
        // A worker that was never started has no thread to wait for.
        {
            W idle(W::ReturnAtOnce);
        }
    }

    // A worker can be started again after its loop ended: each start gets a fresh thread.
    static void restart()
    {
        W w(W::LoopUntilStopped);
        w.start();
        w.stop();
        w.start();
        QVERIFY(w.worker() != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(w.runCalls.load(), 2, 10000);
        QVERIFY(w.ranOnWorkerThread.load());
        QVERIFY(w.keepRunning());
        w.stop();
        QVERIFY(!w.keepRunning());
        QVERIFY(w.worker()->wait(10000));
    }

    // stop() returns only once the worker thread has ended: the owner deletes the worker right
    // after stop(), while the tail of doWork() still calls the worker's hooks. The last hook is
    // held up here so that an early return is caught every time; it then writes to the worker,
    // which a worker already deleted would not survive. Once with the loop asked to stop, once
    // with a loop that ended by itself and is still in that tail.
    static void stopWaitsForWorkerThread()
    {
        for (const bool endsByItself : {false, true}) {
            const char *row = endsByItself ? "loop ended by itself" : "loop asked to stop";
            auto w = std::make_unique<W>(endsByItself ? W::ReturnAtOnce : W::LoopUntilStopped);
            std::atomic<bool> inTail{false};
            W *worker = w.get();
            w->onDoWorkOver = [worker, &inTail] {
                inTail = true;
                QSemaphore never;
                never.tryAcquire(1, 200);
                worker->tailMark[0] = 1;
            };
            w->start();
            if (endsByItself)
                QTRY_VERIFY_WITH_TIMEOUT(inTail.load(), 10000);
            w->stop();
            QVERIFY2(w->worker()->isFinished(), row);
            QCOMPARE(w->tailMark[0], 1);
            QCOMPARE(w->runCalls.load(), 1);
            w.reset();
        }
    }

    // The loop ends by itself at the very moment stop() is called. stop() must return whether
    // its request came before or after doWork() cleared the flags.
    static void stressStopRacesSelfEnd(int owners, int perOwner)
    {
        Watchdog dog("stop() racing a loop that ends by itself", 30000);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int o = 0; o < owners; ++o) {
            threads.emplace_back([&, o] {
                std::mt19937 rng(20261217 + o);
                for (int i = 0; i < perOwner; ++i) {
                    std::atomic<bool> go{false};
                    W w(W::EndByItself);
                    w.go = &go;
                    w.start();
                    // Wait until the loop is past its minimum duration and spinning on the signal.
                    while (nowMs() - w.runEnteredAt.load() < 110)
                        QThread::msleep(2);
                    // Spin a few random microseconds so that the two sides cross at varying points.
                    const int spins = int(rng() % 2000);
                    go.store(true, std::memory_order_release);
                    for (volatile int s = 0; s < spins; ++s) {
                    }
                    w.stop();
                    dog.beat();
                    if (w.runReturnedAt.load() < 0 || w.runningFlag() != 0 || w.stopFlag() != 0
                        || !w.worker()->wait(10000))
                        ++failures;
                }
            });
        }
        for (auto &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }

    // The exact interleaving of a loop that ends by itself while stop() is called: stop() saw
    // the running flag up and made its request after doWork() had already cleared the request;
    // the running flag then drops. stop() must return.
    static void stopAfterLoopClearedItsRequest()
    {
        Watchdog dog("stop() after the loop cleared its request", 20000);
        W w(W::ReturnAtOnce);
        w.setRunningFlag(1);  // the loop is between clearing the request and clearing running
        std::atomic<bool> returned{false};
        std::thread stopper([&] {
            w.stop();
            returned = true;
        });
        QTRY_COMPARE_WITH_TIMEOUT(w.stopFlag(), 1, 10000);
        QVERIFY(!returned.load());
        w.setRunningFlag(0);  // doWork() finishes its clean-up
        stopper.join();
        QVERIFY(returned.load());
        QCOMPARE(w.stopFlag(), 0);
        QVERIFY(!w.keepRunning());
    }

    // The owner stops the worker as soon as start() has returned, while doWork() is still on its
    // way into the loop (its thread was put aside right after the running flag went up). The
    // request must reach the loop: wiped out as doWork() gets going, it lets stop() return while
    // the loop runs on, and the owner then frees a worker that still runs.
    static void stopRightAfterStart()
    {
        W w(W::LoopUntilStopped);
        w.onDoWorkBegin = [&w] {
            w.setRunningFlag(1);
            QElapsedTimer t;
            t.start();
            while (w.stopFlag() == 0 && t.elapsed() < 10000)
                QThread::msleep(1);
        };
        w.start();
        std::atomic<bool> returned{false};
        std::thread stopper([&] {
            w.stop();
            returned = true;
        });
        QElapsedTimer t;
        t.start();
        while (!returned.load() && t.elapsed() < 10000)
            QThread::msleep(10);
        const bool stopped = returned.load();
        if (!stopped)
            w.setStopFlag(1);  // end the loop by hand, so that the test can report
        stopper.join();
        QVERIFY2(stopped, "stop() did not return");
        QVERIFY2(w.runReturnedAt.load() >= 0, "stop() returned, but the loop still runs: its request was lost");
        QCOMPARE(w.runningFlag(), 0);
        QCOMPARE(w.stopFlag(), 0);
        QVERIFY(w.worker()->wait(10000));
    }

    // The owner's thread sleeps through the whole short loop, so no 20 ms poll ever sees the
    // running flag up. start() must return all the same.
    static void startMissesTheRunningFlag()
    {
        Watchdog dog("start() that missed the running flag", 20000);
        struct sigaction sa
        {};
        struct sigaction old
        {};
        sa.sa_handler = freezeThisThread;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, &old);
        W w(W::FreezeOwner);
        w.start();
        sigaction(SIGUSR1, &old, nullptr);
        QCOMPARE(w.runCalls.load(), 1);
        QVERIFY(w.worker()->wait(10000));
        QCOMPARE(w.runningFlag(), 0);
        w.stop();
    }

    // A loop that is over before start()'s first poll (an owner starved of CPU). start() must
    // still return. The owners run at idle priority against busy threads on every core.
    static void stressStartMissesShortRun(int owners, int perOwner)
    {
        Watchdog dog("start() of a worker whose loop is already over", 60000);
        std::atomic<int> failures{0};
        std::atomic<int> done{0};
        {
            CpuHogs hogs(QThread::idealThreadCount());
            std::vector<std::thread> threads;
            for (int o = 0; o < owners; ++o) {
                threads.emplace_back([&] {
                    lowerToIdlePriority();
                    for (int i = 0; i < perOwner; ++i) {
                        W w(W::ReturnAtOnce);
                        w.start();
                        w.stop();
                        // start() may return between the running flag going up and run() being
                        // entered; once the loop is over, run() has been called exactly once.
                        if (!w.worker()->wait(10000) || w.runCalls.load() != 1)
                            ++failures;
                        ++done;
                        dog.beat();
                    }
                });
            }
            for (auto &t : threads)
                t.join();
        }
        QCOMPARE(done.load(), owners * perOwner);
        QCOMPARE(failures.load(), 0);
    }

    // Start/stop rounds from several owners at once, with stops at random points of the loop.
    static void stressStartStop(int owners, int perOwner)
    {
        Watchdog dog("start()/stop() rounds", 30000);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int o = 0; o < owners; ++o) {
            threads.emplace_back([&, o] {
                std::mt19937 rng(1000 + o);
                for (int i = 0; i < perOwner; ++i) {
                    const int kind = int(rng() % 3);
                    W w(kind == 0   ? W::ReturnAtOnce
                        : kind == 1 ? W::LoopUntilStopped
                                    : W::EndByItself,
                        int(rng() % 150));
                    w.start();
                    QThread::usleep(rng() % 150000);
                    w.stop();
                    if (w.runCalls.load() != 1 || w.runReturnedAt.load() < 0 || w.runningFlag() != 0
                        || w.stopFlag() != 0)
                        ++failures;
                    dog.beat();
                }
            });
        }
        for (auto &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
    }

    // started() reaches doWork() on the worker thread, through a connection of this type (the
    // one thing in which the two bases differ).
    static void startedReachesDoWork(Qt::ConnectionType expected)
    {
        W w(W::LoopUntilStopped);
        w.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.ranOnWorkerThread.load(), 10000);
        QCOMPARE(w.thread(), w.worker());
        QCOMPARE(w.startedType(), expected);
        w.stop();
    }
};

}  // namespace workercases

// The shared cases as slots, for a suite's `private slots:` with `Cases` naming
// workercases::Cases<its base>. Each suite adds its own cases (its trace lines, its connection).
#define NORVALT_WORKER_BASE_CASES                                                                                      \
    void shortRun()                                                                                                    \
    {                                                                                                                  \
        Cases::shortRun();                                                                                             \
    }                                                                                                                  \
    void stopWaitsForLoop()                                                                                            \
    {                                                                                                                  \
        Cases::stopWaitsForLoop();                                                                                     \
    }                                                                                                                  \
    void stopNeverStarted()                                                                                            \
    {                                                                                                                  \
        Cases::stopNeverStarted();                                                                                     \
    }                                                                                                                  \
    void noThreadLeftBehind()                                                                                          \
    {                                                                                                                  \
        Cases::noThreadLeftBehind();                                                                                   \
    }                                                                                                                  \
    void restart()                                                                                                     \
    {                                                                                                                  \
        Cases::restart();                                                                                              \
    }                                                                                                                  \
    void stopWaitsForWorkerThread()                                                                                    \
    {                                                                                                                  \
        Cases::stopWaitsForWorkerThread();                                                                             \
    }                                                                                                                  \
    void stopAfterLoopClearedItsRequest()                                                                              \
    {                                                                                                                  \
        Cases::stopAfterLoopClearedItsRequest();                                                                       \
    }                                                                                                                  \
    void startMissesTheRunningFlag()                                                                                   \
    {                                                                                                                  \
        Cases::startMissesTheRunningFlag();                                                                            \
    }                                                                                                                  \
    void stopRightAfterStart()                                                                                         \
    {                                                                                                                  \
        Cases::stopRightAfterStart();                                                                                  \
    }                                                                                                                  \
    void stressStopRacesSelfEnd()                                                                                      \
    {                                                                                                                  \
        Cases::stressStopRacesSelfEnd(4, 75);                                                                          \
    }                                                                                                                  \
    void stressStartMissesShortRun()                                                                                   \
    {                                                                                                                  \
        Cases::stressStartMissesShortRun(4, 20);                                                                       \
    }                                                                                                                  \
    void stressStartStop()                                                                                             \
    {                                                                                                                  \
        Cases::stressStartStop(4, 60);                                                                                 \
    }
