#include "mirror/input/desktop_mouse.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "platform/capture.h"
#include "foundation/settings.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using fakereceiver::FakeReceiver;
using fakereceiver::PointerDatagram;

namespace {
const QHostAddress Receiver(QStringLiteral("127.0.0.4"));

void movePointer(int x, int y)
{
    Display *dpy = XOpenDisplay(nullptr);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// The last datagram the receiver decoded, waiting for one that matches.
bool waitForDatagram(FakeReceiver &rx, const std::function<bool(const PointerDatagram &)> &match, int timeoutMs,
                     PointerDatagram *found = nullptr)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const auto all = rx.pointerDatagrams();
        for (int i = all.size() - 1; i >= 0; --i)
            if (match(all[i])) {
                if (found)
                    *found = all[i];
                return true;
            }
        QTest::qWait(20);
    }
    return false;
}

PointerSource fixedSource(bool shown, QPoint topLeft, QImage image)
{
    return [=](PointerSnapshot *s) {
        s->shown = shown;
        s->topLeft = topLeft;
        s->image = image;
        s->serial = 1;
        return true;
    };
}
}  // namespace

class TestPointerChannel : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeReceiver> rx;

private slots:
    void initTestCase()
    {
        fakereceiver::FakeReceiverConfig config;
        config.address = Receiver;
        rx.reset(new FakeReceiver(config));
        for (auto p : {fakereceiver::Port::Discovery, fakereceiver::Port::Service, fakereceiver::Port::Control,
                       fakereceiver::Port::KeepAlive, fakereceiver::Port::Video, fakereceiver::Port::Audio,
                       fakereceiver::Port::Input, fakereceiver::Port::Stop}) {
            fakereceiver::PortScript s;
            s.refuse = true;
            rx->setScript(p, s);
        }
        QVERIFY2(rx->start(), qPrintable(rx->errorString()));
    }

    void init()
    {
        setExtendScreenEnable(0);
        rx->clearRecords();
    }

    // The real pointer of the display: position minus hot spot, and its picture as PNG.
    void realPointerReachesReceiver()
    {
        desktop_mouse mouse(Receiver.toString());
        mouse.startSendMouse();
        movePointer(700, 400);
        platform::capture::CursorImage cursor;
        QVERIFY(platform::capture::currentCursorImage(&cursor));
        QVERIFY(cursor.width > 0);
        PointerDatagram d;
        const bool got = waitForDatagram(
            *rx,
            [&](const PointerDatagram &p) {
                return p.visible == 1 && p.x == 700 - cursor.xhot && p.y == 400 - cursor.yhot;
            },
            10000, &d);
        mouse.stopSendMouse();
        QVERIFY(got);
        QVERIFY(d.headerOk);
        QVERIFY(d.pngOk);
        QVERIFY(d.imageSize.width() <= cursor.width && d.imageSize.width() > 0);
        QCOMPARE(d.size, 32 + int(d.pngLength));
    }

    void hiddenPointer()
    {
        desktop_mouse mouse(Receiver.toString());
        QImage transparent(8, 8, QImage::Format_ARGB32);
        transparent.fill(0);
        mouse.setPointerSource(fixedSource(true, QPoint(50, 50), transparent));
        mouse.startSendMouse();
        PointerDatagram d;
        const bool got = waitForDatagram(
            *rx, [](const PointerDatagram &) { return true; }, 5000, &d);
        mouse.stopSendMouse();
        QVERIFY(got);
        QCOMPARE(d.size, 32);
        QCOMPARE(d.visible, 0);
        QCOMPARE(d.x, 0);
        QCOMPARE(d.y, 0);
        QCOMPARE(d.pngLength, 0u);
        QVERIFY(d.headerOk);
    }

    void largePictureFallsBackTo16()
    {
        QImage noisy(32, 32, QImage::Format_ARGB32);
        QRandomGenerator rng(11);  // noise does not compress: its PNG is far above 1350 bytes
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                noisy.setPixel(x, y, 0xFF000000u | rng.generate());
        desktop_mouse mouse(Receiver.toString());
        mouse.setPointerSource(fixedSource(true, QPoint(960, 540), noisy));
        mouse.startSendMouse();
        PointerDatagram d;
        const bool got = waitForDatagram(
            *rx, [](const PointerDatagram &p) { return p.visible == 1; }, 5000, &d);
        mouse.stopSendMouse();
        QVERIFY(got);
        QCOMPARE(d.imageSize, QSize(16, 16));
        QCOMPARE(d.x, 960);
        QCOMPARE(d.y, 540);
    }

    void pauseStopsSendingNotBuilding()
    {
        desktop_mouse mouse(Receiver.toString());
        QImage dot(4, 4, QImage::Format_ARGB32);
        dot.fill(0xFFFFFFFF);
        mouse.setPointerSource(fixedSource(true, QPoint(10, 10), dot));
        mouse.pauseSendMouse(true);
        mouse.startSendMouse();
        QTRY_VERIFY_WITH_TIMEOUT(mouse.datagramsBuilt() >= 10, 10000);
        QCOMPARE(rx->pointerDatagrams().size(), 0);
        mouse.pauseSendMouse(false);
        QTRY_VERIFY_WITH_TIMEOUT(rx->pointerDatagrams().size() > 0, 10000);
        mouse.stopSendMouse();
    }

    void extendedScreenSendsNothing()
    {
        setExtendScreenEnable(1);
        desktop_mouse mouse(Receiver.toString());
        mouse.startSendMouse();
        QTest::qWait(300);
        QCOMPARE(mouse.datagramsBuilt(), 0);
        QCOMPARE(rx->pointerDatagrams().size(), 0);
        setExtendScreenEnable(0);
        QTRY_VERIFY_WITH_TIMEOUT(rx->pointerDatagrams().size() > 0, 10000);
        mouse.stopSendMouse();
    }

    void startAgainAfterStop()
    {
        desktop_mouse mouse(Receiver.toString());
        for (int round = 0; round < 3; ++round) {
            rx->clearRecords();
            mouse.startSendMouse();
            QTRY_VERIFY_WITH_TIMEOUT(rx->pointerDatagrams().size() > 0, 10000);
            mouse.stopSendMouse();
        }
    }

    void stopWithoutStartReturnsAtOnce()
    {
        desktop_mouse mouse(Receiver.toString());
        QElapsedTimer t;
        t.start();
        mouse.stopSendMouse();
        QVERIFY(t.elapsed() < 1000);
    }
};

QTEST_GUILESS_MAIN(TestPointerChannel)
#include "tst_pointerchannel.moc"
