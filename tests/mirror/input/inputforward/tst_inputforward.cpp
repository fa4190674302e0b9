#include "tests/peers/fakereceiver/fakereceiver.h"
#include "platform/screen.h"
#include "mirror/input/pointercontrl.h"
#include "foundation/settings.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using fakereceiver::FakeReceiver;
using fakereceiver::Port;

using Layout = QVector<platform::MonitorInfo>;
// Lets QTest::addColumn and QFETCH carry a whole monitor layout as one test value.
Q_DECLARE_METATYPE(Layout)

// While the local remote-control service runs, the receiver's records go unchanged to it.
class TestInputForward : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QProcess> systemd;
    std::unique_ptr<FakeReceiver> rx;
    std::unique_ptr<pointercontrl> control;
    QUdpSocket first, second;  // the service's two ports on 127.0.0.1

    struct Arrival
    {
        QByteArray bytes;
        int port;
    };
    QList<Arrival> arrivals;

    // Empties the first socket before it looks at the second, so the list keeps the sending order
    // within a port but not between ports.
    void collect()
    {
        for (QUdpSocket *s : {&first, &second})
            while (s->hasPendingDatagrams()) {
                // The buffer takes the datagram's full size beforehand, because readDatagram()
                // discards whatever does not fit.
                QByteArray d(int(s->pendingDatagramSize()), '\0');
                s->readDatagram(d.data(), d.size());
                arrivals.append({d, s->localPort()});
            }
    }
    // Counts all arrivals since the list was last cleared, not just new ones. A false result after
    // the full wait is how tests show that nothing was forwarded.
    bool waitForArrivals(int n, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (arrivals.size() < n && t.elapsed() < timeoutMs) {
            first.waitForReadyRead(20);
            second.waitForReadyRead(20);
            collect();
        }
        return arrivals.size() >= n;
    }
    void send(const QByteArray &bytes) { QCOMPARE(rx->sendInputEvent(bytes), 1); }

private slots:
    void initTestCase()
    {
        systemd.reset(new QProcess);
        // Only standard error is passed through, so standard output stays readable here for the
        // "ready" line.
        systemd->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        systemd->start(QStringLiteral(FAKESYSTEMD_PROGRAM),
                       {QStringLiteral("--unit"), QStringLiteral("TessalyRemoteService.service=active")});
        QVERIFY(systemd->waitForReadyRead(20000));
        QVERIFY(systemd->readLine().startsWith("ready"));

        // Both ports are bound before any control exists, so no forwarded record can arrive ahead
        // of its socket.
        QVERIFY(first.bind(QHostAddress::LocalHost, pointercontrl::kForwardPortFirst));
        QVERIFY(second.bind(QHostAddress::LocalHost, pointercontrl::kForwardPortSecond));

        fakereceiver::FakeReceiverConfig config;
        config.address = QHostAddress(QStringLiteral("127.0.0.6"));
        rx.reset(new FakeReceiver(config));
        // Port::Input is left out of this list, as it is the one connection the tests use.
        for (auto p : {Port::Discovery, Port::Service, Port::Control, Port::KeepAlive, Port::Video, Port::Audio,
                       Port::Pointer, Port::Stop}) {
            fakereceiver::PortScript s;
            s.refuse = true;
            rx->setScript(p, s);
        }
        QVERIFY2(rx->start(), qPrintable(rx->errorString()));
    }

    void cleanupTestCase()
    {
        // The control goes first, while the receiver it is connected to still exists.
        control.reset();
        rx.reset();
        systemd->terminate();
        systemd->waitForFinished(5000);
    }

    void init()
    {
        // Tests change these process-wide settings, so each one starts again from touch on,
        // extended screen off and no fake monitors.
        setTouchEnable(1);
        setExtendScreenEnable(0);
        platform::clearFakeMonitorLayout();
        // The count is taken before the control is created; before + 1 then means the new
        // connection and not one left from an earlier test.
        const int before = rx->connectionCount(Port::Input);
        control.reset(new pointercontrl(QStringLiteral("127.0.0.6")));
        QVERIFY(rx->waitForConnection(Port::Input, 10000, before + 1));
        QTRY_COMPARE_WITH_TIMEOUT(rx->openConnections(Port::Input), 1, 10000);
        arrivals.clear();
    }

    void cleanup() { control.reset(); }

    void forwardedUnchangedInOrder()
    {
        const QPoint before = QCursor::pos();
        const QByteArray move = FakeReceiver::mouseEvent(3, 1234, 567);
        const QByteArray key = FakeReceiver::keyEvent(0x41, true);
        // Two records go out in one write, so they must be split again: two records times two
        // ports make the four arrivals awaited.
        send(move + key);
        QVERIFY(waitForArrivals(4, 10000));
        // Each port gets every record, byte for byte, in the order the receiver sent them.
        for (int port : {int(pointercontrl::kForwardPortFirst), int(pointercontrl::kForwardPortSecond)}) {
            QList<QByteArray> got;
            for (const Arrival &a : arrivals)
                if (a.port == port)
                    got.append(a.bytes);
            QCOMPARE(got, (QList<QByteArray>{move, key}));
        }
        QCOMPARE(QCursor::pos(), before);  // nothing injected
    }

    void keyboardKeysStayLocal()
    {
        // F7 and BackSpace are never forwarded; what follows them in the same read is.
        const QByteArray backspace = FakeReceiver::keyEvent(0xFF08, true);
        const QByteArray marker = FakeReceiver::mouseEvent(3, 1, 2);
        send(backspace + marker);
        QVERIFY(waitForArrivals(2, 10000));
        QCOMPARE(arrivals[0].bytes, marker);
        QCOMPARE(arrivals[1].bytes, marker);
        // Another 300 ms without a third arrival shows that the BackSpace was dropped, not merely
        // late.
        QVERIFY(!waitForArrivals(3, 300));
    }

    void disabledForwardsNothing()
    {
        setTouchEnable(0);
        send(FakeReceiver::mouseEvent(3, 5, 5));
        QVERIFY(!waitForArrivals(1, 500));
        setTouchEnable(1);
        const QByteArray marker = FakeReceiver::mouseEvent(3, 6, 6);
        send(marker);
        QVERIFY(waitForArrivals(2, 10000));
        // Had the record sent while disabled only been delayed, it would stand here before the
        // marker.
        QCOMPARE(arrivals[0].bytes, marker);
    }

    void extendedScreenInjectsLocally_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QPoint>("expected");
        const platform::MonitorInfo primary{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true};
        // The height tells which screen was chosen, as x ends at 1919 in both rows: 540 * 768 /
        // 1080 is 384 here, 540 * 720 / 1080 is 360 for HDMI-2 below.
        QTest::newRow("virtual monitor") << Layout{primary,
                                                   {QStringLiteral("FWXVMON"), QRect(1920, 0, 1366, 768), false}}
                                         << QPoint(1919, 384);
        // The extended screen is the one the capture takes: the screen next to the primary one,
        // not the virtual monitor listed after it.
        QTest::newRow("another screen before the virtual monitor")
            << Layout{primary,
                      {QStringLiteral("HDMI-2"), QRect(1920, 0, 1280, 720), false},
                      {QStringLiteral("FWXVMON"), QRect(3200, 0, 1366, 768), false}}
            << QPoint(1919, 360);
    }

    void extendedScreenInjectsLocally()
    {
        QFETCH(Layout, layout);
        QFETCH(QPoint, expected);
        setExtendScreenEnable(1);
        // The extended screen lies right of the primary; Xvfb has no second monitor, so the
        // pointer stops at the root's right edge.
        platform::setFakeMonitorLayout(layout);
        send(FakeReceiver::mouseEvent(3, 960, 540));
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), expected, 10000);
        QVERIFY(!waitForArrivals(1, 300));
    }
};

QTEST_MAIN(TestInputForward)
#include "tst_inputforward.moc"
