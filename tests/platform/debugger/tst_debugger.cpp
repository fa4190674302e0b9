// Whether a debugger is attached to the process: the tracer's id read from a status file's text,
// and a child of this test that a real tracer (this test, with ptrace) seizes and leaves again.
// The child reports what it is told before, during and after; the answer it was given less than a
// second before stays the answer until a second has passed. The toolkit's messages of the child
// reach its standard error stream only while it is traced, a fatal one always.

#include "platform/clock.h"
#include "platform/debugger.h"
#include "platform/x11.h"

#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kChildFlag[] = "--debugger-child";
const char kFatalFlag[] = "--fatal-child";

// A line from the fd, up to 60 s; empty when none came.
QByteArray readLine(int fd)
{
    QByteArray line;
    const uint64_t until = platform::monotonicMs() + 60000;
    while (platform::monotonicMs() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

void say(const QByteArray &text)
{
    const QByteArray line = text + '\n';
    (void)!write(1, line.constData(), size_t(line.size()));
}

// Until the answer is `wanted` (at most 30 s); the time it took, or -1.
long long waitForAnswer(bool wanted)
{
    const uint64_t start = platform::monotonicMs();
    while (platform::monotonicMs() - start < 30000) {
        if (platform::debuggerAttached() == wanted)
            return static_cast<long long>(platform::monotonicMs() - start);
        platform::sleepMs(20);
    }
    return -1;
}

// The child: tells what it is told, step by step, as the test goes on.
int runChild()
{
    platform::x11::routeToolkitMessages();
    qWarning("warning before");
    qDebug("debug before");
    say("first " + QByteArray::number(platform::debuggerAttached()));
    const uint64_t askedAt = platform::monotonicMs();
    readLine(0);  // the test has seized this process
    const bool cached = platform::debuggerAttached();
    const uint64_t since = platform::monotonicMs() - askedAt;
    say("cached " + QByteArray::number(cached) + " " + QByteArray::number(qulonglong(since)));
    say("attached " + QByteArray::number(waitForAnswer(true)));
    qWarning("warning while traced");
    qDebug("debug while traced");
    readLine(0);  // the test has left
    say("detached " + QByteArray::number(waitForAnswer(false)));
    qWarning("warning after");
    // No exit handlers: the sanitizers' leak check would trace this process itself.
    _exit(0);
}

}  // namespace

class TestDebugger : public QObject
{
    Q_OBJECT
private slots:
    void tracerPidFromStatus_data();
    void tracerPidFromStatus();
    void followsATracerThatComesAndGoes();
    void fatalMessageAlwaysShown();
};

void TestDebugger::tracerPidFromStatus_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<long>("pid");
    const QByteArray head(
        "Name:\tNorvaltClient\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nPid:\t4242\nPPid:\t1\n");
    const QByteArray tail("Uid:\t1000\t1000\t1000\t1000\nThreads:\t9\n");
    QTest::newRow("not traced") << head + "TracerPid:\t0\n" + tail << 0L;
    QTest::newRow("traced") << head + "TracerPid:\t31337\n" + tail << 31337L;
    QTest::newRow("last line, no line end") << head + tail + "TracerPid:\t77" << 77L;
    QTest::newRow("blanks around the number") << head + "TracerPid:   12 \n" << 12L;
    QTest::newRow("no tracer line") << head + tail << 0L;
    QTest::newRow("empty") << QByteArray() << 0L;
    QTest::newRow("not a number") << head + "TracerPid:\tx1\n" << 0L;
    QTest::newRow("negative") << head + "TracerPid:\t-5\n" << 0L;
    QTest::newRow("only at a line's start") << head + "XTracerPid:\t9\nTracerPid:\t0\n" << 0L;
}

void TestDebugger::tracerPidFromStatus()
{
    QFETCH(QByteArray, status);
    QFETCH(long, pid);
    QCOMPARE(platform::tracerPidFromStatus(status), pid);
}

void TestDebugger::followsATracerThatComesAndGoes()
{
    int toChild[2], fromChild[2], errors[2];
    QVERIFY(pipe(toChild) == 0 && pipe(fromChild) == 0 && pipe(errors) == 0);
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        dup2(errors[1], 2);
        execl(self.constData(), self.constData(), kChildFlag, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    close(errors[1]);
    bool seized = false;
    auto finish = qScopeGuard([&] {
        if (seized)
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, __WALL);
        close(toChild[1]);
        close(fromChild[0]);
        close(errors[0]);
    });

    QCOMPARE(readLine(fromChild[0]), QByteArray("first 0"));
    // A tracer that does not stop the process: nothing else changes for it.
    QVERIFY2(ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0, strerror(errno));
    seized = true;
    QVERIFY(write(toChild[1], "go\n", 3) == 3);
    const QList<QByteArray> cached = readLine(fromChild[0]).split(' ');
    QCOMPARE(cached.size(), 3);
    QCOMPARE(cached[0], QByteArray("cached"));
    // Asked again within the second, the process keeps its first answer.
    if (cached[2].toInt() < 1000)
        QCOMPARE(cached[1], QByteArray("0"));
    const QList<QByteArray> attached = readLine(fromChild[0]).split(' ');
    QCOMPARE(attached.value(0), QByteArray("attached"));
    QVERIFY2(attached.value(1).toInt() >= 0, "the child never saw its tracer");

    // Leave: stop the process, detach, let it run.
    QVERIFY(ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0);
    int status = 0;
    QCOMPARE(waitpid(pid, &status, __WALL), pid);
    QVERIFY(WIFSTOPPED(status));
    QVERIFY2(ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0, strerror(errno));
    seized = false;
    QVERIFY(write(toChild[1], "gone\n", 5) == 5);
    const QList<QByteArray> detached = readLine(fromChild[0]).split(' ');
    QCOMPARE(detached.value(0), QByteArray("detached"));
    QVERIFY2(detached.value(1).toInt() >= 0, "the child still sees a tracer");
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    finish.dismiss();
    close(toChild[1]);
    close(fromChild[0]);

    // What the child's toolkit said reached its standard error stream only while it was traced.
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    close(errors[0]);
    QCOMPARE(said, QByteArray("warning while traced\ndebug while traced\n"));
}

// The message that ends the process is shown, traced or not: it says why the process ended.
void TestDebugger::fatalMessageAlwaysShown()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFatalFlag)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QByteArray said = child.readAllStandardError();
    QVERIFY2(said.startsWith("the end\n"), said.constData());
    QVERIFY2(!said.contains("warning"), said.constData());
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild();
    if (argc > 1 && std::strcmp(argv[1], kFatalFlag) == 0) {
        platform::x11::routeToolkitMessages();
        qWarning("warning");
        qFatal("the end");
    }
    QCoreApplication app(argc, argv);
    TestDebugger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_debugger.moc"
