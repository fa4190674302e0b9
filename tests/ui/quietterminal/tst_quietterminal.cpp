// The client program started from a terminal, as a user starts it: the lab's screen, the fake
// receiver program on the receiver side, the Connect button and the PIN typed into the client's
// own window, then a cast of at least 30 s from the program's start, and the close button. The
// terminal (a pseudo-terminal for the program's standard input, output and error) must show only
// the lines the program prints there itself; its log lines go to the log file, and the toolkit's
// messages, like the log's debugger output, reach a terminal only while a debugger is attached.
//
// Where the buttons are: a second NorvaltMainWindow in this process, with the program's style,
// fonts and translation, laid out but never shown, gives each button's place inside the window;
// the client's window sits where moveToCenter puts it.

#include "tests/support/labneeds.h"
#include "tests/support/labreceiver.h"
#include "tests/support/waituntil.h"
#include "tests/ui/support/clientprogram.h"
#include "ui/norvaltmainwindow.h"
#include "ui/quorixdeviceitemwidget.h"
#include "ui/quorixdevicelistview.h"
#include "foundation/startup.h"
#include "ui_norvaltmainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int kWait = 60000;
constexpr qint64 kRunMs = 30000;
const QString kPin = QStringLiteral("4711");

// Every line the program prints to its standard output or standard error itself, as it prints
// it: the log's own trouble with its file, the socket layer's start-up failures (their "/n" is a
// slash and an n), the input back-channel's key lines, the presentation probe's failure, the
// sound and video encoders' failures and the hardware encoder's status printer (which starts each
// text with a line end, hence the empty line).
const QStringList kAllowed{
    QStringLiteral("^QsLog: could not open log file .+$"),
    QStringLiteral("^QsLog: could not reopen log file .+$"),
    QStringLiteral("^QsLog: could not rename backup .+ to .+$"),
    QStringLiteral("^QsLog: could not rename log .+ to .+$"),
    QStringLiteral("^QsLog: backup delete failed .+$"),
    QStringLiteral("^QsLog: could not write to log file \\(disk full\\?\\) .+$"),
    QStringLiteral("^/nError initializing Winsock/n$"),
    QStringLiteral("^/nWinsock version not supported/n$"),
    QStringLiteral("^keyboard$"),
    QStringLiteral("^unicode$"),
    QStringLiteral("^!!! Failed to gather information on system processes! $"),
    QStringLiteral("^failed fill audio frame$"),
    QStringLiteral("^Frame too large for buffer \\(size: \\d+ needed: \\d+\\)$"),
    QStringLiteral("^ (Could not allocate memory|Specified object not found|Device operation failure)\\. .+ \\d+$"),
    QStringLiteral("^Error code -?\\d+,\\t.*\\t\\d+$"),
    QStringLiteral("^$"),
};

}  // namespace

class TestQuietTerminal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void castShowsOnlyTheProgramsOwnLines();

private:
    // What the terminal has shown so far.
    QByteArray shown();
    QList<qulonglong> clientWindows() const { return clientprogram::windowsOf(m_client.processId()); }
    void clickUntilPageCode(QWidget *replicaWidget, int code);

    LabReceiver m_rx;
    QProcess m_client;
    QProcess m_tone;
    int m_terminal = -1;
    // The terminal is read all the time, also while the test waits on the receiver: a full
    // terminal would hold the program up.
    std::thread m_reader;
    std::atomic<bool> m_stopReading{false};
    // Read to its end: no program has it open any more.
    std::atomic<bool> m_writersGone{false};
    std::mutex m_shownMutex;
    QByteArray m_shown;
    QElapsedTimer m_sinceStart;
    std::unique_ptr<WindowMap> m_map;
    NorvaltMainWindow *m_replica = nullptr;
    qulonglong m_mainWindow = 0;
};

void TestQuietTerminal::initTestCase()
{
    QVERIFY2(m_rx.start({"--discovery-any", "--name", "Lab Receiver", "--flags", "240", "--pin", kPin}),
             qPrintable(m_rx.errorString()));
    // Under the sanitizers the receiver decodes slowly: a smaller, slower stream keeps its answers
    // on time on a loaded machine.
    QVERIFY(m_rx.ok({{"cmd", "set"}, {"castWidth", 1280}, {"castHeight", 720}, {"framerate", 15}}));

    // Sound for the cast to carry.
    clientprogram::startTone(m_tone, QStringLiteral("quiet terminal tone"));
    QVERIFY(m_tone.waitForStarted(kWait));

    m_map.reset(new WindowMap);
    m_replica = m_map->window();

    // The terminal: the program's input, output and error all on one pseudo-terminal.
    m_terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(m_terminal >= 0);
    QVERIFY(grantpt(m_terminal) == 0 && unlockpt(m_terminal) == 0);
    const QString side = QString::fromLocal8Bit(ptsname(m_terminal));

    QFile::remove(clientprogram::logPath());
    m_client.setStandardInputFile(side);
    m_client.setStandardOutputFile(side);
    m_client.setStandardErrorFile(side);
    m_client.start(QStringLiteral("setpriv"), {"--pdeathsig", "KILL", "--", QStringLiteral(CLIENT_PROGRAM)});
    QVERIFY(m_client.waitForStarted(kWait));
    m_sinceStart.start();
    // Read from when the program has the terminal open (before, a read says no one has).
    m_reader = std::thread([this] {
        while (!m_stopReading) {
            pollfd p{m_terminal, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(m_terminal, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_shownMutex);
                m_shown.append(buffer, int(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Every program that had it open has closed it (EIO).
                m_writersGone = true;
                usleep(100000);
            }
        }
    });
}

void TestQuietTerminal::cleanupTestCase()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished(kWait);
    }
    if (m_tone.state() != QProcess::NotRunning) {
        m_tone.kill();
        m_tone.waitForFinished(kWait);
    }
    m_rx.stop();
    m_stopReading = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_terminal >= 0)
        close(m_terminal);
    m_map.reset();
}

QByteArray TestQuietTerminal::shown()
{
    std::lock_guard<std::mutex> lock(m_shownMutex);
    return m_shown;
}

void TestQuietTerminal::clickUntilPageCode(QWidget *replicaWidget, int code)
{
    QVERIFY2(m_map->clickUntilPageCode(replicaWidget, code),
             qPrintable(QStringLiteral("the client never logged page code %1").arg(code)));
}

void TestQuietTerminal::castShowsOnlyTheProgramsOwnLines()
{
    Ui::NorvaltMainWindow *form = m_replica->form();
    QList<qulonglong> first;
    QVERIFY2(waitUntil([&] { return !(first = clientWindows()).isEmpty(); }, kWait),
             "the client's window never showed");
    m_mainWindow = first.first();

    // The receiver in the list; Connect; the PIN.
    QTRY_VERIFY_WITH_TIMEOUT(
        clientprogram::log().contains(QStringLiteral("add cecently: \"%1\"").arg(LabReceiver::address())), kWait);
    form->stackedWidget->setCurrentWidget(form->page_device_list);
    form->listWidget->addRow(DeviceInfo{QStringLiteral("Lab Receiver"), LabReceiver::address(), QStringLiteral("240")});
    QCoreApplication::processEvents();
    auto *row = qobject_cast<QuorixDeviceItemWidget *>(form->listWidget->itemWidget(form->listWidget->item(0)));
    QVERIFY(row);
    QPushButton *connectButton = row->findChild<QPushButton *>(QStringLiteral("btnConnect"));
    QVERIFY(connectButton);
    const int windows = clientWindows().size();
    for (int i = 0; i < 10 && clientWindows().size() <= windows; ++i) {
        m_map->click(connectButton);
        waitUntil([&] { return clientWindows().size() > windows; }, 5000);
    }
    QVERIFY2(clientWindows().size() > windows, "no PIN dialog");
    QTest::qWait(500);
    clientprogram::run(QStringLiteral("xdotool"), {"type", "--delay", "150", kPin});
    QTRY_VERIFY_WITH_TIMEOUT(clientprogram::pageCodes(3) > 0, kWait);

    // The cast: picture and sound reach the receiver, and it goes on until the program has run
    // for the whole time.
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 3));
    QCoreApplication::processEvents();
    clickUntilPageCode(form->btn_start_cast, 6);
    QVERIFY(m_rx.waitFor({{"for", "frame"}, {"count", 10}}, kWait));
    QVERIFY(m_rx.waitFor({{"for", "tone"}, {"hz", 1000}}, kWait));
    QTest::qWait(int(qMax<qint64>(0, kRunMs - m_sinceStart.elapsed())));

    // Stop, then the close button ends the program.
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 6));
    QCoreApplication::processEvents();
    clientprogram::bringForward(m_mainWindow);
    clickUntilPageCode(form->btn_dis_cast, 7);
    clientprogram::bringForward(m_mainWindow);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.state() == QProcess::NotRunning
                                 || (m_map->click(form->btn_close), m_client.waitForFinished(3000)),
                             kWait);
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
    // All it wrote has been read once no program holds the terminal (a helper it started and
    // left running may hold it on: then what has come so far).
    waitUntil([this] { return m_writersGone.load(); }, 10000);

    // The log file has the program's lines, the terminal none of them.
    const QString log = clientprogram::log();
    QVERIFY(log.contains(QStringLiteral("NorvaltClient Start")));
    QVERIFY(log.contains(QStringLiteral("SM_CYSCREEN: ")));
    QStringList stray;
    const QString terminal = QString::fromUtf8(shown()).remove(QLatin1Char('\r'));
    QStringList lines = terminal.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : lines) {
        bool allowed = false;
        for (const QString &pattern : kAllowed)
            allowed = allowed || QRegularExpression(pattern).match(line).hasMatch();
        if (!allowed)
            stray << line;
    }
    QVERIFY2(stray.isEmpty(), qPrintable(QStringLiteral("%1 of the terminal's %2 lines are not the program's own:\n%3")
                                             .arg(stray.size())
                                             .arg(lines.size())
                                             .arg(stray.mid(0, 40).join(QLatin1Char('\n')))));
}

int main(int argc, char **argv)
{
    NORVALT_SKIP_OUTSIDE_LAB(labneeds::kDisplay | labneeds::kSound | labneeds::kReceiverSide | labneeds::kSystemBus)
    qputenv("LANGUAGE", "en_US");
    QApplication app(argc, argv);
    // The program's look, so that the map of its window matches the window.
    loadStyleSheet(QStringLiteral("blue"));
    loadTranslations();
    installFontSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10, QFont::Normal, false));
    TestQuietTerminal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quietterminal.moc"
