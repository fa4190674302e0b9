/*
 * Drives the PIN dialog and its static helpers against a fake receiver running in the same
 * process. The receiver lives for the whole run, while the dialog is built anew before each test
 * and each data row, so scripts, records and captured messages have to be reset there too. Tests
 * that need the dialog on screen pass their steps to a helper that runs them inside the modal loop
 * and ends that loop afterwards. Results are then judged from several sides: the widgets, the
 * status signal, the bytes the receiver got, and the two message captures, which are emptied just
 * before the part under test.
 */
#include "receiver/norvaltpassworddialog.h"

#include "tests/peers/fakereceiver/fakereceiver.h"
#include "platform/screen.h"
#include "tests/support/logcapture.h"
#include "tests/support/qtmessages.h"
#include "tests/support/threadsleeps.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace fakereceiver;

namespace {

// The fake receiver listens here and the checks connect here, so no test depends on a device on
// the network.
const char kAddress[] = "127.0.0.81";
// Upper limit in milliseconds, not a delay: the waits using it return as soon as their condition
// holds.
const int kWait = 20000;

QtMessageCollector g_messages;  // everything written to Qt's debug output while a test runs
LogCapture *g_log = nullptr;    // what the program's logger writes

}  // namespace

class TestNorvaltPasswordDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void sizing_data();
    void sizing();
    void opensOnThePrimaryMonitor();
    void keyRule_data();
    void keyRule();
    void answerRules_data();
    void answerRules();

    void checkAgainstReceiver_data();
    void checkAgainstReceiver();

    void fourthDigitSendsExactMessageAndAccepts();
    void refusalKeepsDigitsThenBackspaceChecksAgain();
    void ignoredKeysAndEscape();
    void connectWithTwoDigits();
    void secondShowWhileVisibleReturnsFalse();
    void lateResultOfEarlierShowingIsDropped();
    void deletedDuringCheckCutsItShort();
    void pinNeverInDebugOutput();

private:
    // Runs showDialog with steps running inside its modal loop; returns what showDialog gave.
    bool runShown(const std::function<void()> &steps, const QString &address = QString::fromLatin1(kAddress));
    // The page of the stacked widget shown right now; the tests compare its object name to tell
    // input from a running check.
    QWidget *page() const;
    QString boxes() const;
    void typeDigits(const QString &digits);

    // Created in initTestCase and deleted in cleanupTestCase; tests change its script and
    // configuration but don't replace it.
    FakeReceiver *m_rx = nullptr;
    // Owned by the fixture. A test that deletes it must store a new dialog or null here, because
    // cleanup deletes whatever this holds.
    NorvaltPasswordDialog *m_dialog = nullptr;
};

void TestNorvaltPasswordDialog::initTestCase()
{
    // Both captures are in place before the receiver starts and before the first dialog is built.
    g_messages.install();
    g_log = installLogCapture();
    FakeReceiverConfig config;
    config.address = QHostAddress(QString::fromLatin1(kAddress));
    config.pin = QStringLiteral("1234");
    m_rx = new FakeReceiver(config);
    QVERIFY2(m_rx->start(), qPrintable(m_rx->errorString()));
}

void TestNorvaltPasswordDialog::cleanupTestCase()
{
    delete m_rx;
    g_messages.uninstall();
}

void TestNorvaltPasswordDialog::init()
{
    // An earlier test may have left the port refusing, silent or slow, or changed the PIN. The
    // connection and message counts must also start from zero, since tests compare them exactly.
    m_rx->setScript(Port::Service, PortScript());
    m_rx->updateConfig([](FakeReceiverConfig &c) { c.pin = QStringLiteral("1234"); });
    m_rx->clearRecords();
    // Built before the captures are emptied, so messages from the constructor aren't counted
    // against the test.
    m_dialog = new NorvaltPasswordDialog;
    g_messages.take();
    g_log->take();
}

void TestNorvaltPasswordDialog::cleanup()
{
    // The pointer may already be null after a test that deleted the dialog itself; deleting null
    // does nothing.
    delete m_dialog;
    m_dialog = nullptr;
}

bool TestNorvaltPasswordDialog::runShown(const std::function<void()> &steps, const QString &address)
{
    bool done = false;
    // showDialog blocks in its modal loop, so the steps are queued first and run once that loop
    // handles events. With the dialog as context, the timer call is dropped if the dialog is
    // destroyed before it fires.
    QTimer::singleShot(0, m_dialog, [&] {
        if (QTest::qWaitForWindowExposed(m_dialog, kWait))
            steps();
        // A failed QCOMPARE or QVERIFY inside steps returns only from steps, so control still
        // comes here and the dialog gets closed. The same happens when the window was never
        // exposed and steps were skipped; callers see that from flags left at their starting
        // values.
        done = true;
        // Leave no test hanging in the modal loop.
        if (m_dialog->isVisible())
            m_dialog->reject();
    });
    const bool accepted = m_dialog->showDialog(address);
    // The queued lambda refers to locals of this function. If showDialog came back without running
    // it, it has to finish here, while done and steps still exist.
    if (!done && !QTest::qWaitFor([&] { return done; }, kWait))
        qWarning("the dialog's steps did not finish");
    return accepted;
}

QWidget *TestNorvaltPasswordDialog::page() const
{
    return m_dialog->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget();
}

QString TestNorvaltPasswordDialog::boxes() const
{
    // Each box is followed by a bar, so an empty box shows as a bar alone: three typed digits give
    // "1|2|3||" and an empty dialog gives "||||".
    QString out;
    for (const char *name : {"label_1", "label_2", "label_3", "label_4"})
        out += m_dialog->findChild<QLabel *>(QLatin1String(name))->text() + QLatin1Char('|');
    return out;
}

void TestNorvaltPasswordDialog::typeDigits(const QString &digits)
{
    // Qt's digit key codes are consecutive, so '7' becomes Key_0 + 7 = Key_7. Pass digits only:
    // digitValue() is -1 for other characters and would give a different key. The events go to the
    // dialog itself, so it doesn't matter which child has the focus.
    for (QChar c : digits)
        QTest::keyClick(m_dialog, Qt::Key(Qt::Key_0 + c.digitValue()));
}

void TestNorvaltPasswordDialog::sizing_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("textPixels");
    // Reference row, scale 1.0: the dialog is 600x404 and sits at (1920 - 600) / 2 = 660 and (1080
    // - 404) / 2 = 338.
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QSize(600, 404) << QPoint(660, 338) << 22;
    QTest::newRow("2560x1440") << QRect(0, 0, 2560, 1440) << QSize(800, 538) << QPoint(880, 451) << 29;
    QTest::newRow("3840x2160") << QRect(0, 0, 3840, 2160) << QSize(1200, 808) << QPoint(1320, 676) << 44;
    // Fractions are cut, not rounded. The scale is 1366 / 1920 = 0.711, so 600 gives 426.9 and
    // becomes 426, 404 gives 287.4 and becomes 287, and 22 gives 15.7 and becomes 15. The top is
    // (768 - 287) / 2 = 240.5, which becomes 240.
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QSize(426, 287) << QPoint(470, 240) << 15;
    // This row and the next expect the full size although their widths are below 1920: a plain
    // width ratio would give 0.56 and 0.5.
    QTest::newRow("portrait 1080x1920") << QRect(0, 0, 1080, 1920) << QSize(600, 404) << QPoint(240, 758) << 22;
    QTest::newRow("960 wide keeps 1.0") << QRect(0, 0, 960, 600) << QSize(600, 404) << QPoint(180, 98) << 22;
    // The position is in desktop coordinates, so the screen's origin is added: 1920 + 660 = 2580
    // here, and 1080 + 240 = 1320 in the row below.
    QTest::newRow("primary right of another")
        << QRect(1920, 0, 1920, 1080) << QSize(600, 404) << QPoint(2580, 338) << 22;
    QTest::newRow("primary below another") << QRect(0, 1080, 1366, 768) << QSize(426, 287) << QPoint(470, 1320) << 15;
}

void TestNorvaltPasswordDialog::sizing()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, pos);
    QFETCH(int, textPixels);
    const float scale = NorvaltPasswordDialog::scaleForScreen(screen.size());
    QCOMPARE(NorvaltPasswordDialog::dialogSize(scale), dialog);
    QCOMPARE(NorvaltPasswordDialog::centredPosition(screen, dialog), pos);
    QCOMPARE(int(scale * 22), textPixels);

    // The dialog itself, on such a primary screen.
    platform::setFakeMonitorLayout({{QStringLiteral("MAIN"), screen, true}});
    // The fake layout has to be set before construction. It is cleared straight afterwards, so the
    // checks below hold only if size and fonts were settled in the constructor.
    NorvaltPasswordDialog d;
    platform::clearFakeMonitorLayout();
    QCOMPARE(d.size(), dialog);
    for (const char *name : {"btn_connect", "label_input_ps", "label_1", "label_4"})
        QCOMPARE(d.findChild<QWidget *>(QLatin1String(name))->font().pixelSize(), textPixels);
    // The tip has a smaller base size than the other texts, 18 instead of 22; at 1366x768 that is
    // 12.8, cut to 12.
    QCOMPARE(d.findChild<QWidget *>(QStringLiteral("label_ps_tip"))->font().pixelSize(), int(scale * 18));
    QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
}

// Two monitors side by side with the primary on the right: the dialog opens on the primary one.
void TestNorvaltPasswordDialog::opensOnThePrimaryMonitor()
{
    const QRect primary(960, 0, 960, 1080);
    platform::setFakeMonitorLayout(
        {{QStringLiteral("LEFT"), QRect(0, 0, 960, 1080), false}, {QStringLiteral("MAIN"), primary, true}});
    // init built its dialog before this layout existed, so it is replaced by one that sees the two
    // monitors; cleanup deletes the new one.
    delete m_dialog;
    m_dialog = new NorvaltPasswordDialog;
    QRect shown;
    // The geometry is read while the dialog is on screen. If the steps never ran, shown stays an
    // empty rectangle and the check below fails.
    runShown([&] { shown = m_dialog->frameGeometry(); });
    // Cleared before the checks, because a failing check returns at once and would leave the fake
    // layout to later tests.
    platform::clearFakeMonitorLayout();
    QVERIFY2(
        primary.contains(shown),
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    QCOMPARE(m_dialog->pos(), NorvaltPasswordDialog::centredPosition(primary, m_dialog->size()));
}

void TestNorvaltPasswordDialog::keyRule_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::newRow("first digit") << "" << int(Qt::Key_7) << "7";
    QTest::newRow("zero") << "12" << int(Qt::Key_0) << "120";
    QTest::newRow("fourth digit") << "123" << int(Qt::Key_9) << "1239";
    // Four digits are the limit: further digits change nothing, while backspace still removes the
    // last one. Keys that are neither a digit nor backspace leave the text alone, Escape and
    // Delete included.
    QTest::newRow("fifth digit ignored") << "1234" << int(Qt::Key_5) << "1234";
    QTest::newRow("backspace") << "1234" << int(Qt::Key_Backspace) << "123";
    QTest::newRow("backspace on empty") << "" << int(Qt::Key_Backspace) << "";
    QTest::newRow("letter") << "1" << int(Qt::Key_A) << "1";
    QTest::newRow("plus") << "1" << int(Qt::Key_Plus) << "1";
    QTest::newRow("escape") << "12" << int(Qt::Key_Escape) << "12";
    QTest::newRow("delete") << "12" << int(Qt::Key_Delete) << "12";
}

void TestNorvaltPasswordDialog::keyRule()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, after);
    bool changed = false;
    QCOMPARE(NorvaltPasswordDialog::applyKey(typed, key, &changed), after);
    // The flag must report a real change, not merely a known key: backspace on empty text and a
    // fifth digit both leave it false.
    QCOMPARE(changed, after != typed);
}

void TestNorvaltPasswordDialog::answerRules_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("success") << QByteArray("success") << true << true;
    // An answer stays open while its end could still grow into "success", as with "suc", "s" or
    // "ok: succes". Endings that can't, such as "fail" or "su ccess!", are decided without waiting
    // for more.
    QTest::newRow("split first half") << QByteArray("suc") << false << false;
    QTest::newRow("surrounded") << QByteArray("{\"r\":\"success!\"}") << true << true;
    QTest::newRow("line end") << QByteArray("fail\r\n") << true << false;
    QTest::newRow("bare fail decides at once") << QByteArray("fail") << true << false;
    QTest::newRow("wrong pin decides at once") << QByteArray("wrong pin") << true << false;
    QTest::newRow("one letter of success") << QByteArray("s") << false << false;
    QTest::newRow("success cut before its end") << QByteArray("ok: succes") << false << false;
    QTest::newRow("split elsewhere is refused") << QByteArray("ok: su ccess!") << true << false;
    // The final 's' could begin "success", so 255 bytes are still open; one more byte reaches the
    // size limit and ends the answer as a refusal.
    QTest::newRow("255 bytes that may go on") << QByteArray(255, 's') << false << false;
    QTest::newRow("256 bytes end the answer") << QByteArray(256, 's') << true << false;
    QTest::newRow("upper case") << QByteArray("SUCCESS\n") << true << false;
    // The length is passed because the constructor would otherwise stop at the zero byte: 2 + 1 +
    // 7 = 10. A "success" behind that byte must not count.
    QTest::newRow("after zero byte") << QByteArray("no\0success", 10) << true << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("bad utf-8") << QByteArray("\xff\xfe success") << true << true;
}

void TestNorvaltPasswordDialog::answerRules()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, complete);
    QFETCH(bool, accepted);
    QCOMPARE(NorvaltPasswordDialog::answerComplete(answer), complete);
    QCOMPARE(NorvaltPasswordDialog::answerAccepted(NorvaltPasswordDialog::answerText(answer)), accepted);
    QCOMPARE(NorvaltPasswordDialog::checkMessage(QStringLiteral("1234")), QByteArray("CHECKPASSWORD\r\n1234\r\n\r\n"));
    // 13 letters of the command, 2 for its line end, 4 digits and 4 for the two closing line ends
    // make 23.
    QCOMPARE(NorvaltPasswordDialog::checkMessage(QStringLiteral("1234")).size(), 23);
}

void TestNorvaltPasswordDialog::checkAgainstReceiver_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("split");
    QTest::addColumn<QByteArray>("raw");
    // What checkPassword returns: 1 for an accepted PIN, -1 for a refusal, a time-out, a failed
    // connection or an endless answer alike.
    QTest::addColumn<int>("expected");
    QTest::newRow("success") << "1234" << false << false << false << QByteArray() << 1;
    // The fake receiver keeps the connection open after answering.
    QTest::newRow("wrong pin, connection left open") << "4321" << false << false << false << QByteArray() << -1;
    QTest::newRow("bare fail, connection left open") << "1234" << false << false << false << QByteArray("fail") << -1;
    QTest::newRow("silence") << "1234" << false << true << false << QByteArray() << -1;
    QTest::newRow("closed port") << "1234" << true << false << false << QByteArray() << -1;
    QTest::newRow("split suc+cess") << "1234" << false << false << true << QByteArray() << 1;
    // Every byte could start "success", so the wording never settles this answer; only the size
    // limit ends it before the time-out.
    QTest::newRow("an answer without end") << "1234" << false << false << false << QByteArray(256 * 1024, 's') << -1;
}

void TestNorvaltPasswordDialog::checkAgainstReceiver()
{
    QFETCH(QString, pin);
    QFETCH(bool, refuse);
    QFETCH(bool, silent);
    QFETCH(bool, split);
    QFETCH(QByteArray, raw);
    QFETCH(int, expected);
    // An empty raw answer leaves the receiver to compare the PIN itself; a non-empty one is sent
    // in place of that result, even for the right PIN.
    m_rx->updateConfig([&](FakeReceiverConfig &c) { c.passwordAnswerRaw = raw; });
    PortScript script;
    script.refuse = refuse;
    script.silent = silent;
    script.splitAnswer = split;
    // The gap is long enough that a check deciding on the first half alone would return -1 for the
    // split row.
    script.splitGapMs = 400;
    m_rx->setScript(Port::Service, script);
    QElapsedTimer clock;
    clock.start();
    g_messages.take();
    g_log->take();
    // The static function is called directly and blocks until it has a result, so the clock
    // measures the check itself without the dialog's thread or modal loop.
    QCOMPARE(NorvaltPasswordDialog::checkPassword(QString::fromLatin1(kAddress), pin), expected);
    const qint64 took = clock.elapsed();
    // init doesn't reset this field, so it is cleared here before the next row or test.
    m_rx->updateConfig([](FakeReceiverConfig &c) { c.passwordAnswerRaw.clear(); });
    if (silent)
        QVERIFY(took >= 3900);  // waited the whole 4000 ms for an answer
    else if (!split)
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));  // decided on the answer, not the time-out
    // The answer is traced as a quoted text of at most what was kept.
    for (const QString &message : g_messages.take())
        QVERIFY2(message.size() <= NorvaltPasswordDialog::kMaxAnswerBytes + 2, qPrintable(message.left(80)));
    // A refused connection is the program's own line, in the log.
    QCOMPARE(g_log->take().filter(QStringLiteral("password check: no connection to")).size(), refuse ? 1 : 0);
    // With a refused port no message can have arrived. In the other rows, the silent one included,
    // the request must have reached the receiver.
    if (refuse)
        QCOMPARE(m_rx->serviceMessages().size(), 0);
    else
        QVERIFY(m_rx->waitForServiceMessage(QStringLiteral("CHECKPASSWORD"), kWait));
}

void TestNorvaltPasswordDialog::fourthDigitSendsExactMessageAndAccepts()
{
    // The page is remembered from inside the steps, since the dialog is back on its main page once
    // it has closed.
    QWidget *loadingSeen = nullptr;
    QSignalSpy statuses(m_dialog, &NorvaltPasswordDialog::SignalNotifyStatus);
    const bool accepted = runShown([&] {
        QCOMPARE(page()->objectName(), QStringLiteral("page_main"));
        QCOMPARE(boxes(), QStringLiteral("||||"));
        typeDigits(QStringLiteral("123"));
        QCOMPARE(boxes(), QStringLiteral("1|2|3||"));
        // Gives a check started too early, on the third digit, time to show up as a connection.
        QTest::qWait(300);
        QCOMPARE(m_rx->connectionCount(Port::Service), 0);
        QVERIFY(m_rx->receivedBytes(Port::Service).isEmpty());
        typeDigits(QStringLiteral("4"));
        // Read with no wait after the key press, so the switch to the loading page must happen
        // while the key is handled.
        loadingSeen = page();
        QCOMPARE(boxes(), QStringLiteral("1|2|3|4|"));
        // The dialog has to close by itself here; otherwise runShown rejects it and accepted is
        // false.
        QVERIFY(QTest::qWaitFor([&] { return !m_dialog->isVisible(); }, kWait));
    });
    QVERIFY(accepted);
    QCOMPARE(loadingSeen->objectName(), QStringLiteral("page_loadding"));
    QCOMPARE(m_rx->receivedBytes(Port::Service), QByteArray("CHECKPASSWORD\r\n1234\r\n\r\n"));
    // One status when the check starts, 0, and one for its result, 1.
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.at(0).at(0).toInt(), 0);
    QCOMPARE(statuses.at(1).at(0).toInt(), 1);
    QCOMPARE(page()->objectName(), QStringLiteral("page_main"));
    QVERIFY(m_rx->protocolErrors().isEmpty());
}

void TestNorvaltPasswordDialog::refusalKeepsDigitsThenBackspaceChecksAgain()
{
    const bool accepted = runShown([&] {
        typeDigits(QStringLiteral("5678"));
        QCOMPARE(page()->objectName(), QStringLiteral("page_loadding"));
        // Keys do nothing while the check runs.
        QTest::keyClick(m_dialog, Qt::Key_Backspace);
        QCOMPARE(m_dialog->typedPin(), QStringLiteral("5678"));
        QVERIFY(QTest::qWaitFor([&] { return page()->objectName() == QLatin1String("page_main"); }, kWait));
        auto *tip = m_dialog->findChild<QLabel *>(QStringLiteral("label_ps_tip"));
        QCOMPARE(tip->text(), QStringLiteral("str_password_erro"));
        QCOMPARE(tip->styleSheet(), QStringLiteral("color: red;"));
        QCOMPARE(boxes(), QStringLiteral("5|6|7|8|"));

        // A fifth digit is ignored and sends nothing.
        typeDigits(QStringLiteral("9"));
        // The fifth digit must not restart the check although four digits are present: the page
        // stays on input, and the message count at the end confirms it.
        QCOMPARE(m_dialog->typedPin(), QStringLiteral("5678"));
        QCOMPARE(page()->objectName(), QStringLiteral("page_main"));

        // Backspace and a new fourth digit check again, this time with the right PIN.
        m_rx->updateConfig([](FakeReceiverConfig &c) { c.pin = QStringLiteral("5671"); });
        QTest::keyClick(m_dialog, Qt::Key_Backspace);
        QCOMPARE(boxes(), QStringLiteral("5|6|7||"));
        typeDigits(QStringLiteral("1"));
        QVERIFY(QTest::qWaitFor([&] { return !m_dialog->isVisible(); }, kWait));
    });
    QVERIFY(accepted);
    const QList<ServiceMessage> messages = m_rx->serviceMessages();
    // Exactly two: neither the backspace during the first check, nor the ignored digit, nor the
    // later backspace sent anything.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).lines.value(0), QStringLiteral("5678"));
    QCOMPARE(messages.at(1).lines.value(0), QStringLiteral("5671"));
    QCOMPARE(m_rx->connectionCount(Port::Service), 2);  // a connection per check
}

void TestNorvaltPasswordDialog::ignoredKeysAndEscape()
{
    // Noted inside the steps because runShown closes the dialog after them, so asking afterwards
    // would tell nothing.
    bool stillShown = false;
    const bool accepted = runShown([&] {
        QTest::keyClick(m_dialog, Qt::Key_Backspace);
        QTest::keyClick(m_dialog, Qt::Key_A);
        QTest::keyClick(m_dialog, Qt::Key_Plus, Qt::KeypadModifier);
        QTest::keyClick(m_dialog, Qt::Key_Asterisk, Qt::KeypadModifier);
        QTest::keyClick(m_dialog, Qt::Key_Return);
        QCOMPARE(m_dialog->typedPin(), QString());
        typeDigits(QStringLiteral("2"));
        // A plain QDialog closes on Escape; this one must stay open and keep its digit. The short
        // wait leaves time for a close to take effect.
        QTest::keyClick(m_dialog, Qt::Key_Escape);
        QTest::qWait(200);
        stillShown = m_dialog->isVisible();
        QCOMPARE(m_dialog->typedPin(), QStringLiteral("2"));
        QCOMPARE(boxes(), QStringLiteral("2||||"));
        m_dialog->findChild<QPushButton *>(QStringLiteral("btn_close"))->click();
    });
    QVERIFY(stillShown);
    QVERIFY(!accepted);
    QCOMPARE(m_rx->connectionCount(Port::Service), 0);
}

void TestNorvaltPasswordDialog::connectWithTwoDigits()
{
    const bool accepted = runShown([&] {
        typeDigits(QStringLiteral("12"));
        // The button doesn't ask for four digits: the two typed are sent as they are, and the
        // receiver refuses them.
        m_dialog->findChild<QPushButton *>(QStringLiteral("btn_connect"))->click();
        QCOMPARE(page()->objectName(), QStringLiteral("page_loadding"));
        QVERIFY(QTest::qWaitFor([&] { return page()->objectName() == QLatin1String("page_main"); }, kWait));
        QCOMPARE(boxes(), QStringLiteral("1|2|||"));
    });
    // After the refusal the dialog is still open with its digits, so it is runShown that ends it,
    // as rejected.
    QVERIFY(!accepted);
    QCOMPARE(m_rx->receivedBytes(Port::Service), QByteArray("CHECKPASSWORD\r\n12\r\n\r\n"));
}

void TestNorvaltPasswordDialog::secondShowWhileVisibleReturnsFalse()
{
    // Starts as true so that the test fails if the inner call never happens.
    bool second = true;
    runShown([&] {
        typeDigits(QStringLiteral("3"));
        // Called from within the first showing's modal loop. It must return at once, without a
        // second loop and without clearing the digit already typed.
        second = m_dialog->showDialog(QStringLiteral("127.0.0.82"));
        QCOMPARE(m_dialog->typedPin(), QStringLiteral("3"));
        QVERIFY(m_dialog->isVisible());
    });
    QVERIFY(!second);
}

void TestNorvaltPasswordDialog::lateResultOfEarlierShowingIsDropped()
{
    // The receiver answers "success" 1500 ms late; the dialog is closed by the system meanwhile
    // and shown again: that late success must not accept the new showing.
    PortScript slow;
    slow.answerDelayMs = 1500;
    m_rx->setScript(Port::Service, slow);
    const bool first = runShown([&] {
        typeDigits(QStringLiteral("1234"));
        QCOMPARE(page()->objectName(), QStringLiteral("page_loadding"));
        // Closing only after the request has arrived makes sure a check is really waiting for its
        // answer.
        QVERIFY(m_rx->waitForServiceMessage(QStringLiteral("CHECKPASSWORD"), kWait));
        m_dialog->close();
    });
    QVERIFY(!first);
    // Closing the dialog doesn't stop the check; it runs on and is still counted when the dialog
    // is shown again.
    QCOMPARE(m_dialog->runningChecks(), 1);

    bool stillShown = false;
    bool pageMain = false;
    const bool second = runShown([&] {
        QVERIFY(QTest::qWaitFor([&] { return m_dialog->runningChecks() == 0; }, kWait));
        QTest::qWait(300);  // the queued late result has been delivered by now
        stillShown = m_dialog->isVisible();
        pageMain = page()->objectName() == QLatin1String("page_main");
        QCOMPARE(m_dialog->typedPin(), QString());
    });
    QVERIFY(stillShown);
    QVERIFY(pageMain);
    QVERIFY(!second);
    // The log line proves that the late result did arrive and was discarded; without it the test
    // would also pass if no result had come.
    QCOMPARE(g_log->take().filter(QStringLiteral("password check: result of an earlier showing dropped")).size(), 1);
}

void TestNorvaltPasswordDialog::deletedDuringCheckCutsItShort()
{
    // The receiver takes the PIN and never answers; the dialog is closed by the system and then
    // deleted while the check still waits for the answer. The check ends there and then (not at
    // the end of its time-out), its thread is gone with the dialog, and nothing of it reports.
    PortScript silent;
    silent.silent = true;
    m_rx->setScript(Port::Service, silent);
    const QString thread = QLatin1String(NorvaltPasswordDialog::kCheckThreadName);
    int statuses = 0;
    connect(m_dialog, &NorvaltPasswordDialog::SignalNotifyStatus, this, [&] { ++statuses; });
    runShown([&] {
        typeDigits(QStringLiteral("1234"));
        QVERIFY(m_rx->waitForServiceMessage(QStringLiteral("CHECKPASSWORD"), kWait));
        // sleepsOf gives -1 when no thread has that name, so this confirms that the name is right
        // and the check is running. Without it the -1 expected later would prove nothing.
        QVERIFY(threadsleeps::sleepsOf(thread) >= 0);
        m_dialog->close();
    });
    QCOMPARE(m_dialog->runningChecks(), 1);
    QCOMPARE(statuses, 1);  // the start only
    // Emptied right before the deletion, so what is collected below comes from the deletion and
    // the events after it.
    g_messages.take();
    g_log->take();
    delete m_dialog;
    // Keeps cleanup from deleting the dialog a second time.
    m_dialog = nullptr;
    // Asked with no waiting, so the destructor itself must have waited for the thread to end.
    QCOMPARE(threadsleeps::sleepsOf(thread), -1);
    // Delivers anything the check may still have queued, so that a late status would be counted
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(statuses, 1);
    const QString traced = g_messages.take().join(QLatin1Char('\n'));
    QVERIFY2(!traced.contains(QLatin1String("ret:")), qPrintable(traced));
    // The stop is the program's own line: in the log, not among the traces.
    QVERIFY2(!traced.contains(QLatin1String("password check:")), qPrintable(traced));
    QCOMPARE(g_log->take().filter(QStringLiteral("password check: stopped")).size(), 1);
    // The receiver notices the closed connection in its own time, hence a wait instead of a direct
    // comparison.
    QVERIFY(m_rx->waitUntil([&] { return m_rx->openConnections(Port::Service) == 0; }, kWait));
}

void TestNorvaltPasswordDialog::pinNeverInDebugOutput()
{
    runShown([&] {
        // The configured PIN is 1234, so 9758 and then 9756 are both refused and the dialog stays
        // open for the second attempt.
        typeDigits(QStringLiteral("9758"));
        QVERIFY(QTest::qWaitFor([&] { return page()->objectName() == QLatin1String("page_main"); }, kWait));
        QTest::keyClick(m_dialog, Qt::Key_Backspace);
        typeDigits(QStringLiteral("6"));
        QVERIFY(QTest::qWaitFor([&] { return page()->objectName() == QLatin1String("page_main"); }, kWait));
    });
    QCOMPARE(m_rx->serviceMessages().size(), 2);
    const QStringList messages = g_messages.take() + g_log->take();
    // Shows that the captures really collected the output of a check; an empty list would pass the
    // loop below.
    QVERIFY(messages.join(QLatin1Char('\n')).contains(QLatin1String("start send password...")));
    for (const QString &line : messages) {
        // Beginnings are searched for instead of whole PINs, so a trace of either PIN or of one
        // half typed is found as well.
        QVERIFY2(!line.contains(QLatin1String("975")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("97")), qPrintable(line));
    }
}

// Widgets need a QApplication, which this macro creates in a build with QtWidgets.
QTEST_MAIN(TestNorvaltPasswordDialog)
#include "tst_norvaltpassworddialog.moc"
