#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/labreceiver.h"
#include "tests/support/logcapture.h"
#include "platform/input.h"
#include "mirror/input/desktop_mouse.h"
#include "mirror/input/pointercontrl.h"
#include "foundation/settings.h"
#include "tests/support/labneeds.h"
#include "foundation/qslog/qslogdest.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using fakereceiver::FakeReceiver;
using fakereceiver::Port;

namespace {
const QHostAddress Receiver(QStringLiteral("127.0.0.5"));

class WheelCounter : public QWidget
{
public:
    int up = 0, down = 0;

protected:
    void wheelEvent(QWheelEvent *e) override
    {
        if (e->angleDelta().y() > 0)
            ++up;
        else if (e->angleDelta().y() < 0)
            ++down;
    }
};

class KeyRecorder : public QWidget
{
public:
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> released;

protected:
    void keyReleaseEvent(QKeyEvent *e) override
    {
        if (!e->isAutoRepeat())
            released << e->key();
    }
};

Display *display()
{
    static Display *dpy = XOpenDisplay(nullptr);
    return dpy;
}

bool keyDown(unsigned code)
{
    char keys[32] = {};
    XQueryKeymap(display(), keys);
    return code && (keys[code / 8] & (1 << (code % 8)));
}

bool leftButtonDown()
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display(), DefaultRootWindow(display()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & Button1Mask;
}

// The core keyboard map and modifier map, to compare.
QByteArray keyboardMap()
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display(), &minCode, &maxCode);
    int per = 0;
    KeySym *syms = XGetKeyboardMapping(display(), KeyCode(minCode), maxCode - minCode + 1, &per);
    QByteArray out(reinterpret_cast<const char *>(syms), int(sizeof(KeySym)) * (maxCode - minCode + 1) * per);
    XFree(syms);
    XModifierKeymap *mods = XGetModifierMapping(display());
    out += QByteArray(reinterpret_cast<const char *>(mods->modifiermap), 8 * mods->max_keypermod);
    XFreeModifiermap(mods);
    return out;
}

// The keyreader peer (tests/peers/keyreader): a plain Xlib program with the input focus that
// prints the character of every key press it reads, one a line.
class KeyReader
{
public:
    ~KeyReader()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Starts it with its window where the typing tests expect it; true once it has the focus.
    bool start(int lagMs)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KEY_READER_PROGRAM),
                        {"--lag-ms", QString::number(lagMs), "400", "400", "600", "100"});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running && t.elapsed() < 30000)
            m_process.waitForReadyRead(50);
        return m_process.readLine().trimmed() == "focused";
    }
    // Reads the lines of key presses (the focus coming back is no key) into typed until it holds
    // `wanted`, timeoutMs have passed or the reader has ended.
    void readTyped(int wanted, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (typed.size() < wanted && t.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
            if (!m_process.canReadLine()) {
                m_process.waitForReadyRead(50);
                continue;
            }
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line != QLatin1String("focused"))
                typed << line;
        }
    }

    QStringList typed;

private:
    QProcess m_process;
};

// Presses and releases the key of keysym straight through this process's own display connection.
void typeKey(KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(display(), keysym);
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    XSync(display(), False);
}

// The sum of the counts of waiting input the channel logged as dropped.
int droppedInLog(const QStringList &lines)
{
    static const QRegularExpression kDropped(
        QStringLiteral("pointercontrl: (\\d+) input records waiting to be injected dropped"));
    int sum = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = kDropped.match(line);
        if (m.hasMatch())
            sum += m.captured(1).toInt();
    }
    return sum;
}

QByteArray concat(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray &p : parts)
        out += p;
    return out;
}

// What this process writes to its standard output while one is held: the channel's lines go
// there. Everything written before is flushed first; text() flushes what the channel wrote.
class StdoutCapture
{
public:
    explicit StdoutCapture(const QString &path) : m_path(path)
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (m_saved >= 0 && fd >= 0)
            m_held = ::dup2(fd, STDOUT_FILENO) >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~StdoutCapture() { release(); }
    bool held() const { return m_held; }
    QByteArray text()
    {
        std::fflush(stdout);
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void release()
    {
        if (m_held) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            m_held = false;
        }
        if (m_saved >= 0) {
            ::close(m_saved);
            m_saved = -1;
        }
    }

private:
    QString m_path;
    int m_saved = -1;
    bool m_held = false;
};

// The channel's lines for records, as it wrote them: those written as they are, and the counts
// of those left out.
struct RecordLines
{
    int written = 0;
    qint64 leftOut = 0;
    int countLines = 0;  // lines that say how many were left out
};

RecordLines recordLines(const QStringList &lines, const QRegularExpression &asWritten,
                        const QRegularExpression &leftOut)
{
    RecordLines out;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = leftOut.match(line);
        if (m.hasMatch()) {
            out.leftOut += m.captured(1).toLongLong();
            ++out.countLines;
        } else if (asWritten.match(line).hasMatch()) {
            ++out.written;
        }
    }
    return out;
}

QStringList splitLines(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A shell script in dir standing for the on-screen keyboard program: records each start (its
// process id, which the window keeps) and shows a window whose class is the program's name.
bool writeKeyboardStandIn(const QTemporaryDir &dir, const QString &starts)
{
    QFile f(dir.filePath(QStringLiteral("bin/onboard")));
    if (!QDir().mkpath(dir.filePath(QStringLiteral("bin"))) || !f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec xmessage -name onboard -geometry +1500+50 keyboard\n")
                .arg(starts)
                .toUtf8());
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// PATH as a case sets it, and back to what it was at the end of the case.
class PathFor
{
public:
    explicit PathFor(const QByteArray &path) : m_saved(qgetenv("PATH")) { qputenv("PATH", path); }
    ~PathFor() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};
}  // namespace

class TestInputChannel : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeReceiver> rx;
    std::unique_ptr<pointercontrl> control;
    QTemporaryDir dir;
    LogCapture *logs = nullptr;

    void connectChannel()
    {
        const int before = rx->connectionCount(Port::Input);
        control.reset(new pointercontrl(Receiver.toString()));
        QVERIFY(rx->waitForConnection(Port::Input, 10000, before + 1));
        // The previous test's connection has gone: every record reaches this one.
        QTRY_COMPARE_WITH_TIMEOUT(rx->openConnections(Port::Input), 1, 10000);
    }
    void send(const QByteArray &bytes) { QCOMPARE(rx->sendInputEvent(bytes), 1); }
    // Shows the widget and gives it the focus with a click from the receiver.
    void focusByClick(QWidget &w)
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint centre = w.mapToGlobal(w.rect().center());
        send(FakeReceiver::mouseEvent(3, centre.x(), centre.y()));
        send(FakeReceiver::mouseEvent(5, centre.x(), centre.y()));
        QTRY_VERIFY_WITH_TIMEOUT(w.hasFocus() && QApplication::activeWindow() == &w, 10000);
    }
    // Takes the receiver's control of the PC away, the way a row names it.
    void cut(const QString &how)
    {
        if (how == QLatin1String("close"))
            rx->closeConnections(Port::Input);
        else if (how == QLatin1String("pause"))
            control->setPaused(true);
        else if (how == QLatin1String("end"))
            control.reset();
        else if (how == QLatin1String("release"))
            control->releaseHeldInputLater();
        else if (how == QLatin1String("touch off"))
            setTouchEnable(0);
        else
            QFAIL(qPrintable(how));
    }
    void moveMarker(int x, int y)
    {
        send(FakeReceiver::mouseEvent(3, x, y));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(x, y), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        logs = installLogCapture(QsLogging::Info);
        fakereceiver::FakeReceiverConfig config;
        config.address = Receiver;
        rx.reset(new FakeReceiver(config));
        for (auto p : {Port::Discovery, Port::Service, Port::Control, Port::KeepAlive, Port::Video, Port::Audio,
                       Port::Pointer, Port::Stop}) {
            fakereceiver::PortScript s;
            s.refuse = true;
            rx->setScript(p, s);
        }
        QVERIFY2(rx->start(), qPrintable(rx->errorString()));
    }

    void init()
    {
        setTouchEnable(1);
        setExtendScreenEnable(0);
        connectChannel();
    }

    void cleanup() { control.reset(); }

    void moveAndMapping()
    {
        // 1920 x 1080 primary: type 5 maps one to one; type 6 rounds the same way.
        send(FakeReceiver::mouseEvent(3, 960, 540));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(960, 540), 10000);
        send(FakeReceiver::mouseEventLE(2, 17, 1079));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(17, 1079), 10000);
        send(FakeReceiver::mouseEvent(3, 1919, 0));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(1919, 0), 10000);
    }

    void clickAndType()
    {
        QLineEdit edit;
        edit.setWindowTitle(QStringLiteral("typing target"));
        edit.setGeometry(400, 300, 400, 40);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const QPoint centre = edit.mapToGlobal(edit.rect().center());

        // Left click (type 5, action 5) at the field gives it the focus.
        send(FakeReceiver::mouseEvent(3, centre.x(), centre.y()));
        send(FakeReceiver::mouseEvent(5, centre.x(), centre.y()));
        QTRY_VERIFY_WITH_TIMEOUT(edit.hasFocus() && QApplication::activeWindow() == &edit, 10000);

        // 'a', then 'A' without Shift (the key is pressed as it is), a Latin-1 letter the US map
        // lacks, a capital through the character path, and Return from the key table.
        send(FakeReceiver::keyEvent(0x61, true));
        send(FakeReceiver::keyEvent(0x61, false));
        send(FakeReceiver::keyEvent(0x41, true));
        send(FakeReceiver::keyEvent(0x41, false));
        send(FakeReceiver::unicodeEvent(0x00E9));
        send(FakeReceiver::unicodeEvent(0x005A));
        send(FakeReceiver::unicodeEvent(0x4E2D));
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), QString::fromUtf8("aa\xC3\xA9Z\xE4\xB8\xAD"), 10000);

        // BackSpace is dropped; a key outside the allow-list does nothing.
        send(FakeReceiver::keyEvent(0xFF08, true));
        send(FakeReceiver::keyEvent(0xFF08, false));
        send(FakeReceiver::keyEvent(0xFE03, true));
        send(FakeReceiver::keyEvent(0xFE03, false));
        send(FakeReceiver::unicodeEvent(0x0021));
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), QString::fromUtf8("aa\xC3\xA9Z\xE4\xB8\xAD!"), 10000);
    }

    void wheel()
    {
        WheelCounter w;
        w.setGeometry(100, 100, 300, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint c = w.mapToGlobal(w.rect().center());
        moveMarker(c.x(), c.y());
        // A count of 3 is 75, less than a notch: two of them make one.
        send(FakeReceiver::mouseEvent(8, c.x(), c.y(), 3));
        send(FakeReceiver::mouseEvent(8, c.x(), c.y(), 3));
        QTRY_VERIFY_WITH_TIMEOUT(w.up >= 1, 10000);
        send(FakeReceiver::mouseEvent(16, c.x(), c.y(), 3));
        send(FakeReceiver::mouseEvent(16, c.x(), c.y(), 3));
        send(FakeReceiver::mouseEvent(16, c.x(), c.y(), 3));
        QTRY_VERIFY_WITH_TIMEOUT(w.down >= 1, 10000);

        // The largest count scrolls a few steps, not thousands, and the channel stays live.
        w.up = w.down = 0;
        send(FakeReceiver::mouseEvent(8, c.x(), c.y(), 65535));
        moveMarker(c.x() + 1, c.y());
        QTRY_VERIFY_WITH_TIMEOUT(w.up >= 1, 10000);
        QTest::qWait(200);
        QVERIFY2(w.up <= inputrules::kMaxWheelStepsPerRecord, qPrintable(QString::number(w.up)));
    }

    // Coordinates past the receiver's space are held at the screen's edge.
    void outOfRangeCoordinates()
    {
        send(FakeReceiver::mouseEvent(3, 65535, 40000));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(1919, 1079), 10000);
        send(FakeReceiver::mouseEventLE(2, 32769, 5));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(1919, 5), 10000);
    }

    // Keys and buttons the receiver pressed never outlive its connection, a pause, or touch
    // control being turned off (from then on the receiver's releases are dropped: the first
    // record that is dropped lets go of everything).
    void heldInputReleased_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("receiver closes") << "close";
        QTest::newRow("pause") << "pause";
        QTest::newRow("session ends") << "end";
        QTest::newRow("touch control turned off") << "touch off";
    }
    void heldInputReleased()
    {
        QFETCH(QString, how);
        moveMarker(50, 50);
        const unsigned qCode = XKeysymToKeycode(display(), XK_q);
        const unsigned ctrlCode = XKeysymToKeycode(display(), XK_Control_L);
        send(FakeReceiver::keyEvent(0xFFE3, true));  // Control_L down
        send(FakeReceiver::keyEvent(0x71, true));    // q down
        send(FakeReceiver::mouseEvent(1, 50, 50));   // left button down
        QTRY_VERIFY_WITH_TIMEOUT(keyDown(qCode) && keyDown(ctrlCode) && leftButtonDown(), 10000);
        cut(how);
        if (how == QLatin1String("touch off"))
            send(FakeReceiver::keyEvent(0x71, false));  // q up, dropped
        QTRY_VERIFY_WITH_TIMEOUT(!keyDown(qCode) && !keyDown(ctrlCode) && !leftButtonDown(), 10000);
        if (control)
            control->setPaused(false);
    }

    // Characters at typing speed, most of them through spare keys, all arrive in order.
    void typingSpeed()
    {
        QLineEdit edit;
        edit.setGeometry(400, 400, 600, 40);
        focusByClick(edit);
        if (QTest::currentTestFailed())
            return;

        const QString text = QStringLiteral("中éaαβ文ñbЖ€ü字");
        QCOMPARE(text.size(), 12);
        for (const QChar ch : text) {
            send(FakeReceiver::unicodeEvent(ch.unicode()));
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), text, 10000);

        // A surrogate pair is one character.
        send(FakeReceiver::unicodeEvent(0xD83D));
        send(FakeReceiver::unicodeEvent(0xDE00));
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), text + QString::fromUcs4(U"\U0001F600"), 10000);
    }

    // A burst of characters the keyboard map lacks, faster than the spare keys free up: every one
    // arrives, in order. The focused window is a plain Xlib program built without the sanitizers
    // (tests/peers/keyreader), standing for an ordinary application: it looks each key up in the
    // keyboard map as it is when it reads the press, so a spare key must keep its character until
    // its press has been read, by a prompt reader and by one that reads its events 2 s late.
    void burstOutrunsTheSpareKeys_data()
    {
        QTest::addColumn<int>("lagMs");
        QTest::addColumn<int>("apartMs");  // 0: all in one write
        QTest::newRow("prompt reader") << 0 << 0;
        QTest::newRow("reader 300 ms behind") << 300 << 0;
        QTest::newRow("prompt reader, one record every 5 ms") << 0 << 5;
        QTest::newRow("reader 2 s behind, one record every 5 ms") << 2000 << 5;
    }
    void burstOutrunsTheSpareKeys()
    {
        QFETCH(int, lagMs);
        QFETCH(int, apartMs);
        KeyReader reader;
        QVERIFY(reader.start(lagMs));
        const QByteArray mapBefore = keyboardMap();

        QString text;
        for (int i = 0; i < 41; ++i)
            text += QChar(0x4E00 + 7 * i);
        QByteArray burst;
        for (const QChar ch : qAsConst(text)) {
            burst += FakeReceiver::unicodeEvent(ch.unicode());
            if (apartMs) {
                send(burst);
                burst.clear();
                QTest::qSleep(apartMs);
            }
        }
        if (!burst.isEmpty())
            send(burst);
        reader.readTyped(text.size(), 60000);
        QCOMPARE(reader.typed.join(QString()), text);
        reader.readTyped(text.size() + 1, 300);
        QCOMPARE(reader.typed.size(), text.size());  // nothing after the burst
        // Once typing has paused, the spare keys go back, and no other key changed meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(keyboardMap() == mapBefore, 10000);
        // Every spare key bound or given back changes the keyboard map, and this sanitizer-built
        // process reads the whole map anew each time: seconds of work after such a burst. The
        // next case's window waits until that is done.
        QWidget settled;
        settled.setGeometry(100, 100, 50, 50);
        settled.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settled, 60000));
    }

    // A button held from the receiver pauses the pointer sender. When the channel lets go of the
    // button itself (the receiver closed the connection, the session released what it holds),
    // the sender goes on, as after the receiver's own button-up.
    void pointerSenderResumesAfterRelease_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("receiver closes") << "close";
        QTest::newRow("session releases") << "release";
    }
    void pointerSenderResumesAfterRelease()
    {
        QFETCH(QString, how);
        QUdpSocket sink;
        QVERIFY(sink.bind(QHostAddress(QHostAddress::LocalHost), 0));
        int datagrams = 0;  // received so far
        auto received = [&] {
            for (; sink.hasPendingDatagrams(); ++datagrams)
                sink.receiveDatagram();
            return datagrams;
        };
        desktop_mouse mouse(QStringLiteral("127.0.0.1"));
        mouse.setPort(sink.localPort());
        mouse.setPointerSource([](PointerSnapshot *p) {
            p->shown = true;
            p->topLeft = QPoint(10, 10);
            return true;
        });
        mouse.startSendMouse();
        control->setMouse(&mouse);
        auto stop = qScopeGuard([&] {
            control->setMouse(nullptr);
            mouse.stopSendMouse();
        });
        QTRY_VERIFY_WITH_TIMEOUT(received() > 0, 10000);

        moveMarker(60, 60);
        send(FakeReceiver::mouseEvent(1, 60, 60));  // left button down
        QTRY_VERIFY_WITH_TIMEOUT(leftButtonDown(), 10000);
        // Paused: datagrams are still made, none is sent (those under way are read first).
        int built = mouse.datagramsBuilt();
        QTRY_VERIFY_WITH_TIMEOUT(mouse.datagramsBuilt() >= built + 3, 10000);
        const int beforePause = received();
        built = mouse.datagramsBuilt();
        QTRY_VERIFY_WITH_TIMEOUT(mouse.datagramsBuilt() >= built + 5, 10000);
        QCOMPARE(received(), beforePause);

        cut(how);
        QTRY_VERIFY_WITH_TIMEOUT(!leftButtonDown(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(received() > beforePause, 10000);
    }

    // A long run of characters the keyboard map lacks takes a grace period of the spare keys for
    // every few of them. When the receiver can no longer type (it closed the connection, touch
    // control was turned off, the session paused), what still waits is dropped: of the
    // characters sent, exactly those not dropped are typed, in order, and nothing after them.
    void typingStopsWithTheLink_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("receiver closes") << "close";
        QTest::newRow("touch control turned off") << "touch off";
        QTest::newRow("pause") << "pause";
    }
    void typingStopsWithTheLink()
    {
        QFETCH(QString, how);
        KeyReader reader;
        QVERIFY(reader.start(0));
        logs->clear();

        QString text;
        for (int i = 0; i < 2000; ++i)
            text += QChar(0x4E00 + i);
        QByteArray burst;
        for (const QChar ch : qAsConst(text))
            burst += FakeReceiver::unicodeEvent(ch.unicode());
        send(burst);
        reader.readTyped(3, 30000);
        QVERIFY(reader.typed.size() >= 3);

        cut(how);
        QTRY_VERIFY_WITH_TIMEOUT(logs->has(QStringLiteral("input records waiting to be injected dropped")), 20000);
        const int typedCount = text.size() - droppedInLog(logs->take());
        QVERIFY2(typedCount < text.size(), qPrintable(QString::number(typedCount)));

        reader.readTyped(typedCount, 30000);
        QCOMPARE(reader.typed.join(QString()), text.left(typedCount));
        // Two keys typed here, straight into the display: nothing from the channel comes before
        // or between them.
        typeKey(XK_z);
        typeKey(XK_y);
        reader.readTyped(typedCount + 2, 30000);
        QCOMPARE(reader.typed.mid(typedCount), (QStringList{"z", "y"}));
        if (control)
            control->setPaused(false);
    }

    // The receiver vanishes without closing (its side stops answering, as when its link goes
    // down) while it holds a key: the keep-alive probes notice within about four seconds and the
    // key comes up; nothing reconnects.
    void vanishedReceiverReleasesHeldInput()
    {
        const QString rxIp = LabReceiver::address();
        LabReceiver program;
        const QStringList blackhole{"ip", "route", "add", "blackhole", LabReceiver::pcAddress() + "/32"};
        auto cleanup = qScopeGuard([&] {
            QStringList undo = blackhole;
            undo[2] = QStringLiteral("del");
            LabReceiver::runOnReceiverSide(undo);
            program.stop();
        });
        QVERIFY2(program.start(), qPrintable(program.errorString()));

        pointercontrl channel(rxIp);
        const QJsonObject press{{"cmd", "send"},
                                {"port", "input"},
                                {"hex", QString::fromLatin1(FakeReceiver::keyEvent(XK_Shift_R, true).toHex())}};
        QTRY_VERIFY_WITH_TIMEOUT(program.command(press).value("connections").toInt() == 1, 10000);
        const unsigned shiftCode = XKeysymToKeycode(display(), XK_Shift_R);
        QTRY_VERIFY_WITH_TIMEOUT(keyDown(shiftCode), 10000);

        QCOMPARE(LabReceiver::runOnReceiverSide(blackhole), 0);
        QElapsedTimer gone;
        gone.start();
        QTRY_VERIFY_WITH_TIMEOUT(!keyDown(shiftCode), 20000);
        qInfo("held key released %lld ms after the receiver stopped answering", gone.elapsed());
        QVERIFY(gone.elapsed() >= 1000);  // the probes, not something else, noticed it
    }

    // Table keys press what the table names; a key the map lacks goes through a spare key.
    void tableKeys()
    {
        KeyRecorder rec;
        rec.setGeometry(700, 200, 200, 100);
        rec.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rec));
        const QPoint c = rec.mapToGlobal(rec.rect().center());
        send(FakeReceiver::mouseEvent(3, c.x(), c.y()));
        send(FakeReceiver::mouseEvent(5, c.x(), c.y()));
        QTRY_VERIFY_WITH_TIMEOUT(rec.hasFocus() && QApplication::activeWindow() == &rec, 10000);
        for (uint32_t sym : {0xFF80u /* KP_Space */, 0xFF91u /* KP_F1 */, 0xFFCAu /* F13 */, 0xFFD5u /* F24 */}) {
            send(FakeReceiver::keyEvent(sym, true));
            send(FakeReceiver::keyEvent(sym, false));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rec.released, QList<int>({Qt::Key_Space, Qt::Key_F1, Qt::Key_F13, Qt::Key_F24}),
                                  10000);
    }

    void disabledDropsEverything()
    {
        QPushButton button(QStringLiteral("target"));
        button.setGeometry(600, 600, 200, 60);
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QPoint c = button.mapToGlobal(button.rect().center());
        moveMarker(10, 10);

        setTouchEnable(0);
        send(FakeReceiver::mouseEvent(3, c.x(), c.y()));
        send(FakeReceiver::mouseEvent(5, c.x(), c.y()));
        QTest::qWait(300);  // the records are read and dropped
        setTouchEnable(1);
        moveMarker(20, 20);  // handled after the dropped ones
        QCOMPARE(clicks, 0);

        send(FakeReceiver::mouseEvent(3, c.x(), c.y()));
        send(FakeReceiver::mouseEvent(5, c.x(), c.y()));
        QTRY_COMPARE_WITH_TIMEOUT(clicks, 1, 10000);
    }

    void partialRecordsWait()
    {
        moveMarker(30, 30);
        const QByteArray a = FakeReceiver::mouseEvent(3, 111, 222);
        const QByteArray b = FakeReceiver::mouseEvent(3, 333, 444);
        send(a + b.left(3));  // eleven bytes: one record and three waiting
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(111, 222), 10000);
        QTest::qWait(100);
        QCOMPARE(QCursor::pos(), QPoint(111, 222));
        send(b.mid(3));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(333, 444), 10000);
    }

    // The records behind an F7 or a BackSpace in the same read are handled at once.
    void recordsAfterDroppedKeyAreHandled()
    {
        moveMarker(40, 40);
        send(concat({FakeReceiver::keyEvent(0xFF08, true), FakeReceiver::mouseEvent(3, 500, 501)}));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(500, 501), 10000);
    }

    void f7TogglesOnScreenKeyboard()
    {
        // The keyboard program is "onboard" on PATH: a stand-in, first on it.
        const QString starts = dir.filePath(QStringLiteral("starts"));
        QVERIFY(writeKeyboardStandIn(dir, starts));
        PathFor path(QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
        auto startCount = [&] {
            QFile f(starts);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
        };
        auto windowOpen = [] { return platform::findWindowByClass(QStringLiteral("onboard"), nullptr); };
        // Whatever the case leaves open goes with it, and no later case reads its starts.
        auto endKeyboards = qScopeGuard([&] {
            QFile f(starts);
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray &pid : f.readAll().split('\n')) {
                    // Only while that process is still the stand-in (an ended one's id may be reused).
                    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid.toInt()));
                    if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("onboard"))
                        ::kill(pid.toInt(), SIGTERM);
                }
            f.remove();
        });
        // Each toggle writes its Debug line: counted once a marker sent after the stroke has moved
        // the pointer, when the records before it have been handled.
        QsLogging::Logger::instance().setLevel(QsLogging::Debug);
        auto infoAgain = qScopeGuard([] { QsLogging::Logger::instance().setLevel(QsLogging::Info); });
        logs->clear();
        int toggles = 0;
        auto strokeHandled = [&] {
            moveMarker(QCursor::pos().x() == 300 ? 301 : 300, 300);
            toggles += logs->take().filter(QStringLiteral("Show os keyboard.")).size();
        };
        const QByteArray stroke = concat({FakeReceiver::keyEvent(0xFFC4, true), FakeReceiver::keyEvent(0xFFC4, false)});

        // Down and up arrive together: one stroke starts the keyboard once, and its release does
        // not close it again, however soon the window comes up.
        send(stroke);
        strokeHandled();
        QCOMPARE(toggles, 1);
        QTRY_VERIFY_WITH_TIMEOUT(windowOpen(), 30000);
        QCOMPARE(startCount(), 1);

        // Once the window exists the next stroke closes it.
        send(stroke);
        strokeHandled();
        QCOMPARE(toggles, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!windowOpen(), 30000);
        QCOMPARE(startCount(), 1);
    }

    // No "onboard" on PATH: F7 does nothing, and the channel goes on.
    void missingKeyboardProgramIsHarmless()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        {
            PathFor path(QFile::encodeName(empty.path()));
            send(FakeReceiver::keyEvent(0xFFC4, true));
            moveMarker(50, 60);  // still handling records, after the F7
        }
        moveMarker(60, 50);
    }

    // A receiver that floods records: the lines written for them stay few (on standard output
    // and in the log as they are up to the budget a second, and for each output a count a second
    // of the rest in the log, and the line about records dropped from the full queue at most once
    // a second), every record is accounted for, the session's first log lines survive the log's
    // rotation, and the channel goes on. The log here rotates at 256 KiB with two old files kept:
    // the program's 5 MiB, scaled to the flood a test can send.
    void floodKeepsTheLinesFew()
    {
        QLineEdit edit;
        edit.setGeometry(400, 500, 600, 40);
        focusByClick(edit);
        if (QTest::currentTestFailed())
            return;

        const QString logFolder = dir.filePath(QStringLiteral("floodlog"));
        QVERIFY(QDir().mkpath(logFolder));
        QsLogging::Logger::instance().addDestination(
            QsLogging::createFileDestination(logFolder + QStringLiteral("/NorvaltClient.txt"), true, 262144, 2));
        QsLogging::Logger::instance().setLevel(QsLogging::Debug);
        auto infoAgain = qScopeGuard([] { QsLogging::Logger::instance().setLevel(QsLogging::Info); });
        QLOG_INFO() << "first line of the flooded session";
        logs->clear();
        StdoutCapture out(dir.filePath(QStringLiteral("flood-stdout")));
        QVERIFY(out.held());

        // Characters the keyboard map lacks, more than there are spare keys, so that the rest
        // wait; then key records the allow-list refuses (each a "keyboard" line), which fill
        // the queue behind them and are then dropped.
        const int characters = 64;
        const int keys = 200000;
        QElapsedTimer flood;
        flood.start();
        QByteArray burst;
        for (int i = 0; i < characters; ++i)
            burst += FakeReceiver::unicodeEvent(quint16(0x4E00 + i));
        send(burst);
        const QByteArray refused = FakeReceiver::keyEvent(0xFE03, true);
        for (int sent = 0; sent < keys;) {
            const int n = std::min(8192, keys - sent);
            send(refused.repeated(n));
            sent += n;
        }
        // The queue is full: let go of what waits (as the session does for a receiver gone
        // silent), so that the records behind it are handled again.
        QTRY_VERIFY_WITH_TIMEOUT(logs->countNow(QStringLiteral("so far")) > 0, 60000);
        control->releaseHeldInputLater();
        const QByteArray marker = FakeReceiver::mouseEvent(3, 123, 321);
        QElapsedTimer handled;
        handled.start();
        while (QCursor::pos() != QPoint(123, 321) && handled.elapsed() < 120000) {
            send(marker);  // a marker read before the release was dropped with the queue
            QTest::qWait(200);
        }
        QCOMPARE(QCursor::pos(), QPoint(123, 321));
        const qint64 seconds = flood.elapsed() / 1000 + 1;

        // Every character and key record has its line on standard output, or is counted in the
        // log; the last count comes within a second or two of the flood's end.
        static const QRegularExpression kPrintedAsIs(QStringLiteral("^(keyboard|unicode)$"));
        static const QRegularExpression kPrintedLeftOut(
            QStringLiteral("pointercontrl: (\\d+) keyboard and unicode lines left out"));
        RecordLines printed;
        QStringList logged;
        QElapsedTimer told;
        told.start();
        do {
            QTest::qWait(100);
            logged += logs->take();
            printed = recordLines(splitLines(out.text()), kPrintedAsIs, kPrintedLeftOut);
            const RecordLines counted = recordLines(logged, kPrintedAsIs, kPrintedLeftOut);
            printed.leftOut += counted.leftOut;
            printed.countLines += counted.countLines;
        } while (printed.written + printed.leftOut < characters + keys && told.elapsed() < 10000);
        const QByteArray printedText = out.text();
        out.release();
        QCOMPARE(printed.written + printed.leftOut, qint64(characters + keys));
        // Standard output has the records' own lines only.
        QCOMPARE(splitLines(printedText).filter(QStringLiteral("left out")).size(), 0);
        QVERIFY2(printed.written <= pointercontrl::kRecordLinesPerSecond * (seconds + 1),
                 qPrintable(QStringLiteral("%1 lines in %2 s").arg(printed.written).arg(seconds)));
        QVERIFY2(printed.countLines <= seconds + 2, qPrintable(QString::number(printed.countLines)));
        QVERIFY2(printedText.size() <= (pointercontrl::kRecordLinesPerSecond + 1) * (seconds + 2) * 100,
                 qPrintable(QString::number(printedText.size())));

        // The log: the Debug line of every tenth record, written or counted; the dropped records
        // told at most once a second.
        logged += logs->take();
        static const QRegularExpression kLoggedAsIs(QStringLiteral("touch event msg.pe.type"));
        static const QRegularExpression kLoggedLeftOut(
            QStringLiteral("pointercontrl: (\\d+) debug lines about input records left out"));
        const RecordLines tenth = recordLines(logged, kLoggedAsIs, kLoggedLeftOut);
        QVERIFY2(tenth.written <= pointercontrl::kRecordLinesPerSecond * (seconds + 1),
                 qPrintable(QString::number(tenth.written)));
        QVERIFY(tenth.leftOut > 0);
        const int dropLines = logged.filter(QStringLiteral("dropped")).filter(QStringLiteral("so far")).size();
        QVERIFY2(dropLines >= 1 && dropLines <= seconds + 2, qPrintable(QString::number(dropLines)));
        QVERIFY2(logged.size() < (2 * pointercontrl::kRecordLinesPerSecond + 5) * (seconds + 2),
                 qPrintable(QString::number(logged.size())));
        qInfo("flood of %d records handled in %lld s: %d of their lines printed, %lld counted; %d Debug lines "
              "logged, %lld counted; %d lines about dropped records; %d log lines in all",
              characters + keys, seconds, printed.written, printed.leftOut, tenth.written, tenth.leftOut, dropLines,
              int(logged.size()));

        // The session's first line is still in the log's files.
        QsLogging::Logger::instance().waitForWritten(20000);
        QByteArray files;
        for (const QFileInfo &f : QDir(logFolder).entryInfoList(QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                files += file.readAll();
        }
        QVERIFY(files.contains("first line of the flooded session"));

        // And the channel types again.
        send(FakeReceiver::unicodeEvent('Z'));
        QTRY_VERIFY_WITH_TIMEOUT(edit.text().endsWith(QLatin1Char('Z')), 10000);
    }

    // Normal use keeps every line: a pasted burst of 41 characters and a drag at 60 records a
    // second, in the same second.
    void typingBurstKeepsEveryLine()
    {
        QLineEdit edit;
        edit.setGeometry(400, 500, 600, 40);
        focusByClick(edit);
        if (QTest::currentTestFailed())
            return;
        QsLogging::Logger::instance().setLevel(QsLogging::Debug);
        auto infoAgain = qScopeGuard([] { QsLogging::Logger::instance().setLevel(QsLogging::Info); });
        logs->clear();
        StdoutCapture out(dir.filePath(QStringLiteral("burst-stdout")));
        QVERIFY(out.held());

        const QString text = QStringLiteral("Pasted: the quick brown fox, 41 letters!!");
        QCOMPARE(text.size(), 41);
        QByteArray paste;
        for (const QChar ch : text)
            paste += FakeReceiver::unicodeEvent(ch.unicode());
        send(paste);
        const QPoint from = edit.mapToGlobal(QPoint(5, 20));
        send(FakeReceiver::mouseEvent(1, from.x(), from.y()));  // left down
        for (int i = 1; i <= 60; ++i) {
            send(FakeReceiver::mouseEvent(3, from.x() + 3 * i, from.y()));
            QTest::qWait(16);
        }
        send(FakeReceiver::mouseEvent(0, from.x() + 180, from.y()));  // move, left up
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(from.x() + 180, from.y()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(edit.text(), text, 10000);
        // Every record has been handled: a line left out would have been told already (the first
        // is told at once).

        const QStringList printed = splitLines(out.text());
        out.release();
        QCOMPARE(printed.filter(QRegularExpression(QStringLiteral("^unicode$"))).size(), 41);
        QCOMPARE(printed.filter(QStringLiteral("left out")).size(), 0);
        // The focusing click's two records, the paste's 41, the drag's 62: ten Debug lines.
        const QStringList logged = logs->take();
        QCOMPARE(logged.filter(QStringLiteral("touch event msg.pe.type")).size(), (2 + 41 + 62) / 10);
        QCOMPARE(logged.filter(QStringLiteral("left out")).size(), 0);
    }
};

NORVALT_LAB_MAIN(TestInputChannel, labneeds::kReceiverSide)
#include "tst_inputchannel.moc"
