#include "foundation/qtservicecontroller.h"
#include "foundation/servicerules.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {
const QString kService = QStringLiteral("TessalyRemoteService");
const QString kUnit = QStringLiteral("TessalyRemoteService.service");

// Blocks for up to 10 seconds. A failed or timed-out call comes back as an error message, so
// callers must check for ReplyMessage to know that the manager took the change.
QDBusMessage control(const QString &member, const QVariantList &args = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/fakesystemd"),
                                       QStringLiteral("fakesystemd.Control"), member);
    call.setArguments(args);
    return QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
}
}  // namespace

// Qt Test runs the private slots in declaration order, with init() before each test function and
// each data row, so a test that replaces the manager must leave a working one behind for the next
// init().
class TestQtServiceController : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> fake;

    static bool isChild() { return qEnvironmentVariableIsSet("NORVALT_NO_BUS_CHILD"); }

    // Succeeds only once the manager has printed "ready"; a started process alone does not show
    // that it can answer calls yet.
    bool startFake(const QStringList &args = {})
    {
        fake = std::make_unique<QProcess>();
        fake->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fake->start(QStringLiteral(FAKESYSTEMD_PROGRAM), args);
        if (!fake->waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        // One wakeup may bring only part of a line, so the wait repeats until a whole line is
        // there, the process ends or 20 seconds pass. In the last two cases the comparison below
        // fails unless "ready" was read.
        while (!fake->canReadLine() && t.elapsed() < 20000 && fake->state() == QProcess::Running)
            fake->waitForReadyRead(200);
        return fake->readLine().trimmed() == "ready";
    }

    void stopFake()
    {
        if (!fake)
            return;
        fake->terminate();
        if (!fake->waitForFinished(10000)) {
            fake->kill();
            fake->waitForFinished(10000);
        }
        fake.reset();
        // The process ending and the bus dropping its name are separate events. Waiting for the
        // name to go keeps the next query or manager start from meeting the old owner.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDBusConnection::systemBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1")),
            10000);
    }

private slots:
    void rules_data();
    void rules();
    void unitName();

    void initTestCase();
    void cleanupTestCase() { stopFake(); }
    void init()
    {
        // A failed check leaves hungManager early, before it lifts the stall, so the stall is
        // cleared here for whatever runs next. The child has no bus to send this over.
        if (!isChild())
            QVERIFY(control("SetStalled", {false}).type() == QDBusMessage::ReplyMessage);
    }

    void unitStates_data();
    void unitStates();
    void stateSetOnTheCommandLine();
    void fromAWorkerThread();
    void hungManager();
    void noManagerOnTheBus();
    void noBus();
    void noBusChild();
};

void TestQtServiceController::rules_data()
{
    QTest::addColumn<int>("presence");
    QTest::addColumn<QString>("activeState");
    QTest::addColumn<bool>("running");
    using S = platform::ServiceUnitState;
    QTest::newRow("active") << int(S::Presence::Known) << "active" << true;
    QTest::newRow("activating") << int(S::Presence::Known) << "activating" << true;
    QTest::newRow("reloading") << int(S::Presence::Known) << "reloading" << true;
    QTest::newRow("deactivating") << int(S::Presence::Known) << "deactivating" << true;
    QTest::newRow("refreshing") << int(S::Presence::Known) << "refreshing" << true;
    QTest::newRow("inactive") << int(S::Presence::Known) << "inactive" << false;
    QTest::newRow("failed") << int(S::Presence::Known) << "failed" << false;
    QTest::newRow("maintenance") << int(S::Presence::Known) << "maintenance" << false;
    QTest::newRow("empty answer") << int(S::Presence::Known) << "" << false;
    QTest::newRow("Active is not active") << int(S::Presence::Known) << "Active" << false;
    QTest::newRow("no such unit") << int(S::Presence::NoSuchUnit) << "" << false;
    // Presence outranks the text: "active" counts for nothing when no manager was found.
    QTest::newRow("no manager, stale text") << int(S::Presence::NoManager) << "active" << false;
}

void TestQtServiceController::rules()
{
    QFETCH(int, presence);
    QFETCH(QString, activeState);
    QFETCH(bool, running);
    platform::ServiceUnitState state;
    state.presence = platform::ServiceUnitState::Presence(presence);
    state.activeState = activeState;
    QCOMPARE(servicerules::countsAsRunning(state), running);
}

void TestQtServiceController::unitName()
{
    QCOMPARE(servicerules::unitNameFor(kService), kUnit);
    // A name that already ends in .service is not given the suffix twice.
    QCOMPARE(servicerules::unitNameFor(kUnit), kUnit);
    QCOMPARE(QtServiceController(kService).serviceName(), kService);
}

void TestQtServiceController::initTestCase()
{
    if (isChild())
        return;
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"), "runs in the lab, on its private system bus");
    QVERIFY(QDBusConnection::systemBus().isConnected());
    QVERIFY(startFake());
}

void TestQtServiceController::unitStates_data()
{
    QTest::addColumn<QString>("state");  // empty: the unit is not there
    QTest::addColumn<bool>("running");
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("active") << "active" << true;
    QTest::newRow("activating") << "activating" << true;
    QTest::newRow("reloading") << "reloading" << true;
    QTest::newRow("deactivating") << "deactivating" << true;
    QTest::newRow("inactive") << "inactive" << false;
    QTest::newRow("failed") << "failed" << false;
}

void TestQtServiceController::unitStates()
{
    QFETCH(QString, state);
    QFETCH(bool, running);
    // For the "failed" row, say, Other.service is made active, so a query that looked at the wrong
    // unit would answer true and fail the row.
    QVERIFY(control("SetUnit", {kUnit, state}).type() == QDBusMessage::ReplyMessage);
    // Another unit in the opposite state must not be mistaken for ours.
    QVERIFY(control("SetUnit", {QStringLiteral("Other.service"), running ? "inactive" : "active"}).type()
            == QDBusMessage::ReplyMessage);
    QtServiceController controller(kService);
    QCOMPARE(controller.isRunning(), running);
    // A second query in the same process gives the same answer.
    QCOMPARE(QtServiceController(kService).isRunning(), running);
}

void TestQtServiceController::stateSetOnTheCommandLine()
{
    stopFake();
    QVERIFY(startFake({"--unit", kUnit + "=active"}));
    QVERIFY(QtServiceController(kService).isRunning());
    QVERIFY(!QtServiceController(QStringLiteral("SomethingElse")).isRunning());
}

// The input back-channel asks from the cast's control thread.
void TestQtServiceController::fromAWorkerThread()
{
    QVERIFY(control("SetUnit", {kUnit, "active"}).type() == QDBusMessage::ReplyMessage);
    bool answer = false;
    // The controller is built and queried inside the worker, so the whole bus call happens off the
    // main thread. The answer is read only after wait() has seen the thread finish.
    QThread *worker = QThread::create([&] { answer = QtServiceController(kService).isRunning(); });
    worker->start();
    QVERIFY(worker->wait(20000));
    delete worker;
    QVERIFY(answer);
}

// A manager that never answers costs a bounded wait and counts as not running.
void TestQtServiceController::hungManager()
{
    QVERIFY(control("SetUnit", {kUnit, "active"}).type() == QDBusMessage::ReplyMessage);
    QVERIFY(control("SetStalled", {true}).type() == QDBusMessage::ReplyMessage);
    QElapsedTimer t;
    t.start();
    QVERIFY(!QtServiceController(kService).isRunning());
    const qint64 waited = t.elapsed();
    // The lower bound shows that the query really waited for the timeout instead of failing at
    // once, with 50 ms of slack for timer rounding. Were the timeout 2000 ms, waits from 1950 up
    // to 10999 ms would pass.
    QVERIFY2(waited >= servicerules::kBusTimeoutMs - 50, qPrintable(QString::number(waited)));
    QVERIFY2(waited < 3 * servicerules::kBusTimeoutMs + 5000, qPrintable(QString::number(waited)));
    QVERIFY(control("SetStalled", {false}).type() == QDBusMessage::ReplyMessage);
    // The unit is still active, so this shows that an earlier timeout does not stick to later
    // queries.
    QVERIFY(QtServiceController(kService).isRunning());
}

void TestQtServiceController::noManagerOnTheBus()
{
    stopFake();
    QVERIFY(!QtServiceController(kService).isRunning());
    // The same process must find a manager that appears later. This one also stays up for the
    // init() calls of the tests that follow.
    QVERIFY(startFake({"--unit", kUnit + "=active"}));
    QVERIFY(QtServiceController(kService).isRunning());
}

// Without a system bus the query answers false. The bus connection is made once per process,
// so this runs in a child process of its own.
void TestQtServiceController::noBus()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QDir::tempPath() + "/no-such-bus");
    env.insert("NORVALT_NO_BUS_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Naming one function limits the child to it, but initTestCase, init and cleanupTestCase still
    // run there, which is why the first two check isChild(). The last finds no manager process and
    // returns before touching the bus.
    child.start(QCoreApplication::applicationFilePath(), {"noBusChild"});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // A skipped test also exits with 0, so only the PASS line proves that the child's checks ran.
    QVERIFY2(output.contains("PASS   : TestQtServiceController::noBusChild()"), output.constData());
}

void TestQtServiceController::noBusChild()
{
    if (!isChild())
        QSKIP("runs only as the child of noBus");
    // Confirms the premise first: with a working bus, the false answer below would prove nothing
    // about a missing one.
    QVERIFY(!QDBusConnection::systemBus().isConnected());
    QElapsedTimer t;
    t.start();
    QVERIFY(!QtServiceController(kService).isRunning());
    QVERIFY(t.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestQtServiceController)
#include "tst_qtservicecontroller.moc"
