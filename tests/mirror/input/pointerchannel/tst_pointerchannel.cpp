#include "mirror/input/desktop_mouse.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "platform/capture.h"
#include "foundation/settings.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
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

    // The local pointer is watched on a connection of its own that asks the server only for what
    // may have changed: a still pointer costs a request per 100 ms (the poll for a pointer a
    // program warps), not one per read. Injected motion, a warp and a new shape are all seen.
    void watchAsksOnlyForChanges()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const auto closeDisplay = qScopeGuard([dpy] { XCloseDisplay(dpy); });
        const Window root = DefaultRootWindow(dpy);
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, 100, 100);
        XSync(dpy, False);

        platform::capture::PointerWatch watch;
        QVERIFY(watch.open());
        platform::capture::CursorImage c;
        bool shape = false;
        QVERIFY(watch.read(&c, &shape));
        QVERIFY(shape);
        QVERIFY(c.width > 0 && c.pixels.size() == size_t(c.width) * size_t(c.height));
        QCOMPARE(QPoint(c.x, c.y), QPoint(100, 100));

        // About a second of the sender's passes with nothing changing.
        const unsigned long before = watch.requestsSent();
        for (int i = 0; i < 63; ++i) {
            QThread::msleep(16);
            QVERIFY(watch.read(&c, &shape));
            QVERIFY(!shape);
            QCOMPARE(QPoint(c.x, c.y), QPoint(100, 100));
        }
        const unsigned long asked = watch.requestsSent() - before;
        QVERIFY2(asked <= 15, qPrintable(QStringLiteral("%1 requests for 63 reads").arg(asked)));

        auto position = [&watch, &c, &shape] { return watch.read(&c, &shape) ? QPoint(c.x, c.y) : QPoint(-1, -1); };
        XTestFakeMotionEvent(dpy, -1, 321, 222, CurrentTime);
        XSync(dpy, False);
        QTRY_COMPARE_WITH_TIMEOUT(position(), QPoint(321, 222), 2000);
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, 444, 333);
        XSync(dpy, False);
        QTRY_COMPARE_WITH_TIMEOUT(position(), QPoint(444, 333), 2000);

        // A shape of a size no other pointer has.
        const unsigned long serial = c.serial;
        static const char bits[] = {0x7f, 0x41, 0x41, 0x41, 0x41, 0x41, 0x7f};
        const Pixmap shapeBits = XCreateBitmapFromData(dpy, root, bits, 7, 7);
        XColor black{}, white{};
        white.red = white.green = white.blue = 0xffff;
        const Cursor box = XCreatePixmapCursor(dpy, shapeBits, shapeBits, &black, &white, 3, 3);
        XFreePixmap(dpy, shapeBits);
        // Shown by a window of our own under the pointer, above whatever else is there.
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.cursor = box;
        const Window window = XCreateWindow(dpy, root, 394, 283, 100, 100, 0, CopyFromParent, InputOnly,
                                            CopyFromParent, CWOverrideRedirect | CWCursor, &attributes);
        XMapRaised(dpy, window);
        XSync(dpy, False);
        const auto restore = qScopeGuard([dpy, window, box] {
            XDestroyWindow(dpy, window);
            XFreeCursor(dpy, box);
            XSync(dpy, False);
        });
        // (The read says a change once: no QTRY, which evaluates its condition once more.)
        bool changed = false;
        QElapsedTimer waited;
        waited.start();
        while (!changed && waited.elapsed() < 2000) {
            changed = watch.read(&c, &shape) && shape;
            if (!changed)
                QThread::msleep(16);
        }
        QVERIFY(changed);
        QVERIFY(c.serial != serial);
        QCOMPARE(QSize(c.width, c.height), QSize(7, 7));
        QCOMPARE(c.pixels.size(), size_t(49));
        QCOMPARE(QPoint(c.x, c.y), QPoint(444, 333));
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
