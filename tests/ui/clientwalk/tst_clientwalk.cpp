// A user's whole road through the client program, in the lab: the real NorvaltClient on the lab's
// screen, the fake receiver program on the receiver side, and this test clicking and typing into
// the client's own window with the X server's test extension. Search, list, Connect, PIN, Start
// casting (frames of this screen, the tone played into the sink, pointer datagrams), a click and
// a key from the receiver reaching a window here, the receiver's stop and start commands, Stop,
// TV mirror, the extended screen, Disconnect, quit. Every step is checked in the receiver's
// records and the client's log.
//
// Where the widgets are: a second NorvaltMainWindow in this process, with a recording backend,
// the program's style, fonts and translation, laid out but never put on the screen, gives the
// position of each button inside the window; the client's window sits where moveToCenter puts it.
//
// NORVALT_DEMO_DIR (./dev demo): keep the receiver's output and a screenshot of every state there,
// with summary.txt: each step, whether it passed, and the files that show it.
// NORVALT_WALK_LANGUAGE: the client's language (a LANGUAGE value such as "zh_CN"), default English.

#include "tests/support/labreceiver.h"
#include "tests/support/waituntil.h"
#include "tests/ui/support/clientprogram.h"
#include "ui/norvaltmainwindow.h"
#include "ui/quorixdeviceitemwidget.h"
#include "ui/quorixdevicelistview.h"
#include "foundation/startup.h"
#include "ui_norvaltmainwindow.h"

#include "platform/screen.h"
#include "tests/support/labneeds.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

constexpr int kWait = 60000;
const QString kPin = QStringLiteral("4711");
const QString kName = QStringLiteral("Lab Receiver");
// The colour of the window that receives the receiver's input: easy to find in a decoded frame.
const QColor kTargetColour(255, 0, 255);

QString outDir()
{
    const QString demo = qEnvironmentVariable("NORVALT_DEMO_DIR");
    return demo.isEmpty() ? QDir::tempPath() + QStringLiteral("/walk") : demo;
}

// An 8-byte input event as the receiver sends it: mouse (type 5) with big-endian coordinates in
// the 1920 x 1080 space, or a key (type 4) with its keysym.
QByteArray mouseEvent(int action, int x, int y)
{
    QByteArray e(8, '\0');
    e[0] = 5;
    e[1] = char(action);
    qToBigEndian<quint16>(quint16(x), reinterpret_cast<uchar *>(e.data()) + 2);
    qToBigEndian<quint16>(quint16(y), reinterpret_cast<uchar *>(e.data()) + 4);
    return e;
}

QByteArray keyEvent(quint32 keysym, bool down)
{
    QByteArray e(8, '\0');
    e[0] = 4;
    e[1] = down ? 1 : 0;
    qToBigEndian<quint32>(keysym, reinterpret_cast<uchar *>(e.data()) + 4);
    return e;
}

// The stand-in's monitor in the X server's monitor list.
bool virtualMonitorShown()
{
    for (const platform::MonitorInfo &m : platform::monitors()) {
        if (m.name.compare(QLatin1String("FWXVMON"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A plain window on the lab's screen that counts the clicks and keys it gets.
class TargetWindow : public QWidget
{
public:
    TargetWindow()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(40, 40, 480, 320);
    }
    int presses = 0;
    QPoint lastPress;
    QList<int> keys;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kTargetColour); }
    void mousePressEvent(QMouseEvent *e) override
    {
        ++presses;
        lastPress = e->globalPos();
    }
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

}  // namespace

class TestClientWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void searchListConnectWithPin();
    void castTheMainScreen();
    void receiverStopsAndStartsTheCast();
    void receiverInputReachesAWindow();
    void stopCasting();
    void tvMirror();
    void castTheExtendedScreen();
    void disconnectAndQuit();

private:
    int count(const QString &what) { return m_rx.items(what).size(); }
    int serviceMessages(const QString &keyword);
    int openConnections(const QString &port);
    // Presses the replica widget's twin until the client logs the page code it leads to.
    void clickUntilPageCode(QWidget *replicaWidget, int code);
    static QString clientLog() { return clientprogram::log(); }
    int logCount(const QString &needle) const { return clientLog().count(needle); }
    // Lines of the client's log that match the pattern.
    int logMatches(const QString &pattern) const
    {
        return clientLog().count(QRegularExpression(pattern, QRegularExpression::MultilineOption));
    }
    // The window's page changes, as it logs them ("update page widget  <code>").
    void click(QWidget *replicaWidget) { m_map->click(replicaWidget); }
    void bringClientForward() { clientprogram::bringForward(m_mainWindow); }
    QList<qulonglong> clientWindows() const { return clientprogram::windowsOf(m_client.processId()); }
    QString newestFrame() const;
    void snap(const QString &name);
    QStringList receiverFrames() const;
    int receiverEvents() const;
    void summarise(const QString &text);

    LabReceiver m_rx;
    QProcess m_client;
    QProcess m_tone;
    QString m_rxIp;
    QString m_out;
    int m_shot = 0;
    std::unique_ptr<WindowMap> m_map;
    NorvaltMainWindow *m_replica = nullptr;
    TargetWindow *m_target = nullptr;
    bool m_connected = false;
    // The client's main window, as the X server names it.
    qulonglong m_mainWindow = 0;
    // Taken before the first step, shown with it.
    QStringList m_openingShots;
    // What the current step showed, for the summary.
    QStringList m_stepShots;
    int m_framesBefore = 0;
    int m_eventsBefore = 0;
    int m_steps = 0;
    int m_passed = 0;
};

namespace {

// The summary's words for each step.
QString stepTitle(const char *function)
{
    static const QMap<QString, QString> titles{
        {"searchListConnectWithPin", "Search, the receiver in the list, Connect, the PIN"},
        {"castTheMainScreen", "Cast the main screen: picture, sound and pointer reach the receiver"},
        {"receiverStopsAndStartsTheCast", "The receiver stops the cast and starts it again"},
        {"receiverInputReachesAWindow", "The receiver's click and key reach a window on the PC"},
        {"stopCasting", "Stop casting"},
        {"tvMirror", "TV mirror: the receiver's screen in the preview window, a click sent back"},
        {"castTheExtendedScreen", "Cast the extended screen (the virtual monitor)"},
        {"disconnectAndQuit", "Disconnect, then quit with the close button"},
    };
    return titles.value(QString::fromLatin1(function), QString::fromLatin1(function));
}

}  // namespace

void TestClientWalk::initTestCase()
{
    m_rxIp = LabReceiver::address();
    m_out = outDir();
    QDir(m_out + QStringLiteral("/receiver")).removeRecursively();
    QDir().mkpath(m_out + QStringLiteral("/receiver"));
    QDir().mkpath(m_out + QStringLiteral("/client"));
    QFile::remove(m_out + QStringLiteral("/summary.txt"));
    summarise(QStringLiteral("The walk through the client, %1. The test runner's own output is walk.txt;\n"
                             "files named below are in this folder.\n")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"))));

    // The receiver, with a PIN, writing what it decodes.
    QVERIFY2(m_rx.start({"--discovery-any", "--name", kName, "--flags", "240", "--pin", kPin, "--out",
                         m_out + QStringLiteral("/receiver"), "--png-every",
                         qEnvironmentVariableIsEmpty("NORVALT_DEMO_DIR") ? "150" : "15"}),
             qPrintable(m_rx.errorString()));
    if (qEnvironmentVariableIsEmpty("NORVALT_DEMO_DIR")) {
        // Under the sanitizers the receiver decodes slowly: a smaller, slower stream keeps its
        // answers on time on a loaded machine.
        QVERIFY(m_rx.ok({{"cmd", "set"}, {"castWidth", 1280}, {"castHeight", 720}, {"framerate", 15}}));
    }

    // The receiver keeps quiet to the search until the window has been seen searching.
    QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "discovery"}, {"silent", true}}));

    // A window of this process that the receiver's click and key must reach.
    m_target = new TargetWindow;
    m_target->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_target));

    // The 1 kHz tone the cast must carry, played into the lab's sink for the whole walk.
    clientprogram::startTone(m_tone, QStringLiteral("walk tone"));
    QVERIFY(m_tone.waitForStarted(kWait));

    // The map of the window: the same window, laid out here off the screen.
    m_map.reset(new WindowMap);
    m_replica = m_map->window();

    // The client program, as a user starts it.
    QFile::remove(clientprogram::logPath());
    // The demo keeps the client's debug output beside its log instead of in the terminal.
    if (qEnvironmentVariableIsEmpty("NORVALT_DEMO_DIR"))
        m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        m_client.setStandardErrorFile(m_out + QStringLiteral("/client/stderr.txt"));
    m_client.setStandardOutputFile(m_out + QStringLiteral("/client/stdout.txt"));
    // Every program started here ends with this test, whatever way it ends (setpriv's parent-death
    // signal survives the exec of the program).
    m_client.start(QStringLiteral("setpriv"), {"--pdeathsig", "KILL", "--", QStringLiteral(CLIENT_PROGRAM)});
    QVERIFY(m_client.waitForStarted(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("NorvaltClient Start")) == 1, kWait);
    // The first window to show is the main window; the client's other windows (the toast, the
    // PIN dialog, the toolkit's small helpers) come later or stay hidden.
    QList<qulonglong> first;
    QVERIFY2(waitUntil([&] { return !(first = clientWindows()).isEmpty(); }, kWait),
             "the client's window never showed");
    QVERIFY2(first.size() == 1, qPrintable(QStringLiteral("%1 windows showed at first").arg(first.size())));
    m_mainWindow = first.first();
    // The window searches for 5 s before it says that nothing was found.
    snap(QStringLiteral("searching"));
    m_openingShots = m_stepShots;
}

void TestClientWalk::cleanupTestCase()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.terminate();
        if (!m_client.waitForFinished(20000))
            m_client.kill();
        m_client.waitForFinished(kWait);
    }
    if (m_tone.state() != QProcess::NotRunning) {
        m_tone.terminate();
        if (!m_tone.waitForFinished(10000))
            m_tone.kill();
        m_tone.waitForFinished(10000);
    }
    m_rx.stop();
    QFile::copy(clientprogram::logPath(), m_out + QStringLiteral("/client/NorvaltClient.txt"));
    summarise(QStringLiteral("\n%1 of %2 steps passed.%3\n"
                             "Also: receiver/audio.wav (the sound the receiver decoded), client/NorvaltClient.txt "
                             "(the client's log), client/stdout.txt.\n")
                  .arg(m_passed)
                  .arg(m_steps)
                  .arg(m_steps == 0 ? QStringLiteral(" The walk did not start: see walk.txt.") : QString()));
    m_map.reset();
    delete m_target;
}

void TestClientWalk::init()
{
    m_stepShots.clear();
    m_framesBefore = receiverFrames().size();
    m_eventsBefore = receiverEvents();
}

void TestClientWalk::cleanup()
{
    const bool passed = !QTest::currentTestFailed();
    ++m_steps;
    m_passed += passed ? 1 : 0;
    QString text = QStringLiteral("\n%1. %2: %3\n")
                       .arg(m_steps)
                       .arg(stepTitle(QTest::currentTestFunction()),
                            passed ? QStringLiteral("passed") : QStringLiteral("FAILED (why: walk.txt)"));
    if (!m_stepShots.isEmpty())
        text += QStringLiteral("   the client's screen: %1\n").arg(m_stepShots.join(QStringLiteral(", ")));
    // Frames are numbered in the order they came and never removed: the new ones are the last.
    const QStringList frames = receiverFrames().mid(m_framesBefore);
    if (frames.size() == 1)
        text += QStringLiteral("   the receiver's picture: receiver/frames/%1\n").arg(frames.first());
    else if (!frames.isEmpty())
        text += QStringLiteral("   the receiver's pictures: receiver/frames/%1 to %2 (%3 files)\n")
                    .arg(frames.first(), frames.last())
                    .arg(frames.size());
    const int events = receiverEvents();
    if (events > m_eventsBefore)
        text += QStringLiteral("   what the receiver got: receiver/events.jsonl, lines %1 to %2\n")
                    .arg(m_eventsBefore + 1)
                    .arg(events);
    summarise(text);
}

QStringList TestClientWalk::receiverFrames() const
{
    return QDir(m_out + QStringLiteral("/receiver/frames"))
        .entryList({QStringLiteral("frame-*.png")}, QDir::Files, QDir::Name);
}

int TestClientWalk::receiverEvents() const
{
    QFile file(m_out + QStringLiteral("/receiver/events.jsonl"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

void TestClientWalk::summarise(const QString &text)
{
    QFile file(m_out + QStringLiteral("/summary.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(text.toUtf8());
}

int TestClientWalk::serviceMessages(const QString &keyword)
{
    const QByteArray all = QJsonDocument(m_rx.items("service")).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(all).count(keyword);
}

int TestClientWalk::openConnections(const QString &port)
{
    return m_rx.command({{"cmd", "query"}, {"what", "connections"}, {"port", port}}).value("open").toInt(-1);
}

void TestClientWalk::clickUntilPageCode(QWidget *replicaWidget, int code)
{
    QVERIFY2(m_map->clickUntilPageCode(replicaWidget, code),
             qPrintable(QStringLiteral("the client never logged page code %1").arg(code)));
}

QString TestClientWalk::newestFrame() const
{
    const QStringList frames = receiverFrames();
    return frames.isEmpty() ? QString() : m_out + QStringLiteral("/receiver/frames/") + frames.last();
}

// A picture of the whole lab screen for the demo folder (and for a person reading a failure).
void TestClientWalk::snap(const QString &name)
{
    QTest::qWait(400);
    const QString file =
        QStringLiteral("%1/client/%2-%3.png").arg(m_out).arg(++m_shot, 2, 10, QLatin1Char('0')).arg(name);
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    m_stepShots << QFileInfo(file).dir().dirName() + QLatin1Char('/') + QFileInfo(file).fileName();
}

void TestClientWalk::searchListConnectWithPin()
{
    Ui::NorvaltMainWindow *form = m_replica->form();
    m_stepShots << m_openingShots;

    // Discovery's probe reaches the receiver and its answer becomes a row of the list.
    QVERIFY(m_rx.waitFor({{"for", "probe"}}, kWait));
    QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "discovery"}}));
    QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("add cecently: \"%1\"").arg(m_rxIp)) > 0
                                 || logCount(QStringLiteral("add cecently: %1").arg(m_rxIp)) > 0,
                             kWait);
    QTest::qWait(500);  // the list is drawn in the same turn of the event loop; let the screen follow
    snap(QStringLiteral("receiver-list"));

    form->stackedWidget->setCurrentWidget(form->page_device_list);
    form->listWidget->addRow(DeviceInfo{kName, m_rxIp, QStringLiteral("240")});
    QCoreApplication::processEvents();
    auto *row = qobject_cast<QuorixDeviceItemWidget *>(form->listWidget->itemWidget(form->listWidget->item(0)));
    QVERIFY(row);
    QPushButton *connect = row->findChild<QPushButton *>(QStringLiteral("btnConnect"));
    QVERIFY(connect);

    // Connect: the client asks the receiver whether it wants a PIN, then shows the PIN dialog.
    const int windows = clientWindows().size();
    click(connect);
    QVERIFY2(waitUntil([&] { return clientWindows().size() > windows; }, kWait), "no PIN dialog");
    snap(QStringLiteral("pin"));
    clientprogram::run(QStringLiteral("xdotool"), {"type", "--delay", "150", kPin});
    QTRY_VERIFY_WITH_TIMEOUT(serviceMessages(QStringLiteral("CHECKPASSWORD")) > 0, kWait);

    // Connected: the keep-alive runs and the window shows the connected page.
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("keepalive")) > 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(clientprogram::pageCodes(3) > 0, kWait);
    m_connected = true;
    snap(QStringLiteral("connected"));
}

void TestClientWalk::castTheMainScreen()
{
    QVERIFY2(m_connected, "not connected");
    Ui::NorvaltMainWindow *form = m_replica->form();
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 3));
    QCoreApplication::processEvents();
    QCOMPARE(form->stackedWidget->currentWidget(), form->page_connect_success);

    clickUntilPageCode(form->btn_start_cast, 6);
    QVERIFY(m_rx.waitFor({{"for", "frame"}}, kWait));
    snap(QStringLiteral("casting"));
    QVERIFY(m_rx.waitFor({{"for", "frame"}, {"count", 30}}, kWait));
    // The tone played into the sink arrives decoded at the receiver; the pointer goes with it.
    QVERIFY(m_rx.waitFor({{"for", "tone"}, {"hz", 1000}}, kWait));
    QVERIFY(m_rx.waitFor({{"for", "pointer"}}, kWait));

    // The frames show this screen: the target window's colour where the window is.
    QString frame;
    QTRY_VERIFY_WITH_TIMEOUT(!(frame = newestFrame()).isEmpty(), kWait);
    QTest::qWait(1000);
    const QImage picture(newestFrame());
    QVERIFY(!picture.isNull());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QPoint centre = m_target->geometry().center();
    const QColor seen = picture.pixelColor(centre.x() * picture.width() / screen.width(),
                                           centre.y() * picture.height() / screen.height());
    QVERIFY2(qAbs(seen.red() - 255) < 40 && seen.green() < 60 && qAbs(seen.blue() - 255) < 40,
             qPrintable(QStringLiteral("frame %1 shows %2 at the target window").arg(newestFrame(), seen.name())));
    QVERIFY(m_rx.items("errors").isEmpty());
}

void TestClientWalk::receiverInputReachesAWindow()
{
    QVERIFY2(m_connected, "not connected");
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("input")) > 0, kWait);
    const QPoint centre = m_target->geometry().center();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const int x = centre.x() * 1920 / screen.width();
    const int y = centre.y() * 1080 / screen.height();
    const int presses = m_target->presses;
    auto send = [this](const QByteArray &event) {
        return m_rx.command({{"cmd", "send"}, {"port", "input"}, {"hex", QString::fromLatin1(event.toHex())}})
            .value("connections")
            .toInt();
    };
    // The receiver moves the pointer there, then clicks where the pointer is.
    QVERIFY(send(mouseEvent(3, x, y)) > 0);
    QTRY_VERIFY_WITH_TIMEOUT((QCursor::pos() - centre).manhattanLength() < 8, kWait);
    QVERIFY(send(mouseEvent(5, x, y)) > 0);  // a left click
    QTRY_VERIFY_WITH_TIMEOUT(m_target->presses > presses, kWait);
    QVERIFY((m_target->lastPress - centre).manhattanLength() < 8);
    QTRY_VERIFY_WITH_TIMEOUT(m_target->isActiveWindow(), kWait);
    QVERIFY(send(keyEvent(0x61, true)) > 0);  // 'a'
    QVERIFY(send(keyEvent(0x61, false)) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_target->keys.contains(Qt::Key_A), kWait);
}

void TestClientWalk::receiverStopsAndStartsTheCast()
{
    QVERIFY2(m_connected, "not connected");
    QVERIFY(m_rx.ok({{"cmd", "keepalive-command"}, {"command", 769}}));
    // The session ends: its control and video connections close (with a TEARDOWN when the
    // receiver answered in time, which a loaded lab does not promise).
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("control")) == 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("video")) == 0, kWait);
    snap(QStringLiteral("stopped-by-receiver"));

    const int frames = count(QStringLiteral("frames"));
    QVERIFY(m_rx.ok({{"cmd", "keepalive-command"}, {"command", 768}}));
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("frames")) > frames + 10, kWait);
}

void TestClientWalk::stopCasting()
{
    QVERIFY2(m_connected, "not connected");
    Ui::NorvaltMainWindow *form = m_replica->form();
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 6));
    QCoreApplication::processEvents();
    QCOMPARE(form->stackedWidget->currentWidget(), form->page_cast);

    bringClientForward();
    snap(QStringLiteral("cast-page"));
    clickUntilPageCode(form->btn_dis_cast, 7);
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("control")) == 0, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("video")) == 0, kWait);
    const int frames = count(QStringLiteral("frames"));
    QTest::qWait(2000);
    QVERIFY2(count(QStringLiteral("frames")) <= frames + 2, "frames still arrive after Stop");
    snap(QStringLiteral("stopped"));
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 7));
    QCoreApplication::processEvents();
}

void TestClientWalk::tvMirror()
{
    QVERIFY2(m_connected, "not connected");
    Ui::NorvaltMainWindow *form = m_replica->form();
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 3));
    QCoreApplication::processEvents();
    QMenu *menu = m_replica->optionsMenu();
    QVERIFY(menu);
    const QString entry = QCoreApplication::translate("NorvaltMainWindow", "str_tvMirror");
    QAction *tv = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->text() == entry)
            tv = a;
    }
    QVERIFY2(tv, "no TV mirror entry in the options menu");
    // Where the client's menu opens and where the entry sits in it.
    menu->ensurePolished();
    menu->sizeHint();
    const QPoint menuAt = m_replica->menuPosition(form->btn_menu, menu) - m_replica->mapToGlobal(QPoint(0, 0));
    const QPoint entryAt = m_map->origin() + menuAt + menu->actionGeometry(tv).center();

    const QList<qulonglong> before = clientWindows();
    bringClientForward();
    click(form->btn_menu);
    QTest::qWait(800);
    snap(QStringLiteral("options-menu"));
    clientprogram::clickAt(entryAt);

    // The preview asks the receiver for its screen and shows it in a window of its own.
    QVERIFY(m_rx.waitFor({{"for", "screenshot"}}, kWait));
    qulonglong preview = 0;
    QVERIFY2(waitUntil(
                 [&] {
                     for (qulonglong w : clientWindows()) {
                         if (!before.contains(w))
                             preview = w;
                     }
                     return preview != 0;
                 },
                 kWait),
             "no preview window");
    QTest::qWait(1500);
    snap(QStringLiteral("tv-mirror"));

    // A click on the picture reaches the receiver as a touch.
    const QString geometry =
        clientprogram::run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", QString::number(preview)});
    QMap<QString, int> g;
    for (const QString &line : geometry.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        g.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    const QPoint centre(g.value("X") + g.value("WIDTH") / 2, g.value("Y") + g.value("HEIGHT") / 2);
    const int touches = serviceMessages(QStringLiteral("MIRRORTOUCHEVENT"));
    clientprogram::clickAt(centre);
    QTRY_VERIFY_WITH_TIMEOUT(serviceMessages(QStringLiteral("MIRRORTOUCHEVENT")) > touches, kWait);

    // Closing the preview brings the main window back.
    clientprogram::run(QStringLiteral("xdotool"), {"windowactivate", "--sync", QString::number(preview)});
    clientprogram::run(QStringLiteral("xdotool"), {"key", "--window", QString::number(preview), "alt+F4"});
    QVERIFY2(waitUntil([&] { return !clientWindows().contains(preview); }, kWait), "the preview stays");
    QVERIFY2(waitUntil([&] { return !clientWindows().isEmpty(); }, kWait), "the main window did not come back");
    snap(QStringLiteral("tv-mirror-closed"));
}

void TestClientWalk::castTheExtendedScreen()
{
    QVERIFY2(m_connected, "not connected");
    Ui::NorvaltMainWindow *form = m_replica->form();
    QCOMPARE(form->stackedWidget->currentWidget(), form->page_connect_success);
    bringClientForward();
    const int created = logCount(QStringLiteral("castWindowSelect"));
    for (int i = 0; i < 20 && logCount(QStringLiteral("castWindowSelect")) == created; ++i) {
        click(form->btn_expansion_screen_select);
        QTest::qWait(1500);
    }
    QVERIFY(logCount(QStringLiteral("castWindowSelect")) > created);
    // The stand-in's monitor appears beside the lab's screen.
    QTRY_VERIFY_WITH_TIMEOUT(virtualMonitorShown(), kWait);
    snap(QStringLiteral("extended-chosen"));

    const int frames = count(QStringLiteral("frames"));
    clickUntilPageCode(form->btn_start_cast, 6);
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("frames")) > frames + 10, kWait);
    snap(QStringLiteral("extended-casting"));

    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 6));
    QCoreApplication::processEvents();
    bringClientForward();
    clickUntilPageCode(form->btn_dis_cast, 7);
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("control")) == 0, kWait);
    // The stand-in's monitor goes with the extended screen's end or stays for the next cast;
    // either way nothing is cast any more.
    QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("video")) == 0, kWait);
    QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 7));
    QCoreApplication::processEvents();
}

void TestClientWalk::disconnectAndQuit()
{
    QVERIFY2(m_client.state() == QProcess::Running, "the client is not running");
    Ui::NorvaltMainWindow *form = m_replica->form();
    if (m_connected) {
        bringClientForward();
        QMetaObject::invokeMethod(m_replica, "updatePageWidget", Q_ARG(int, 3));
        QCoreApplication::processEvents();
        clickUntilPageCode(form->btn_disconnect, 4);
        // No keep-alive after the disconnect: its connection is closed, and none comes again.
        QTRY_VERIFY_WITH_TIMEOUT(openConnections(QStringLiteral("keepalive")) == 0, kWait);
        const int keepAlives = count(QStringLiteral("keepalive"));
        QTest::qWait(3000);
        QCOMPARE(count(QStringLiteral("keepalive")), keepAlives);
        snap(QStringLiteral("disconnected"));
        QVERIFY(m_rx.items("errors").isEmpty());
    }
    // The close button ends the program with code 0.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_client.state() == QProcess::NotRunning || (click(form->btn_close), m_client.waitForFinished(3000)), kWait);
    QCOMPARE(m_client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_client.exitCode(), 0);
}

int main(int argc, char **argv)
{
    NORVALT_SKIP_OUTSIDE_LAB(labneeds::kDisplay | labneeds::kSound | labneeds::kReceiverSide | labneeds::kSystemBus)
    const QByteArray language = qgetenv("NORVALT_WALK_LANGUAGE");
    qputenv("LANGUAGE", language.isEmpty() ? QByteArray("en_US") : language);
    QApplication app(argc, argv);
    // The program's look, so that the map of its window matches the window.
    loadStyleSheet(QStringLiteral("blue"));
    loadTranslations();
    installFontSubstitutes();
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10, QFont::Normal, false));
    TestClientWalk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clientwalk.moc"
