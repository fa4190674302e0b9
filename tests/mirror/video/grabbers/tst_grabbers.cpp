// The grabbers against the lab's X server: known rectangles drawn by a real window are read
// back by both grabbers, with and without the pointer, at the primary monitor's origin.
#include "mirror/video/desktop_dccapture.h"
#include "mirror/video/desktop_dxgicapture.h"
#include "mirror/video/duplicationengine.h"
#include "mirror/video/iscreengrabber.h"

#include "foundation/settings.h"
#include "platform/capture.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/x11.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {
const uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00;
const QRect kWindowRect(200, 150, 400, 300);  // left half red, right half blue
const QPoint kHot(5, 7);                      // the test pointer: 16 x 16 green

class Canvas : public QWidget
{
public:
    Canvas() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        QPixmap pointer(16, 16);
        pointer.fill(QColor(0, 255, 0));
        setCursor(QCursor(pointer, kHot.x(), kHot.y()));
    }
    QColor left = QColor(255, 0, 0);
    QColor right = QColor(0, 0, 255);

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(0, 0, width() / 2, height(), left);
        p.fillRect(width() / 2, 0, width() - width() / 2, height(), right);
    }
};

uint32_t rgbAt(const unsigned char *buffer, int width, int x, int y)
{
    const unsigned char *p = buffer + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

platform::MonitorInfo mon(const char *name, QRect r, bool primary)
{
    platform::MonitorInfo m;
    m.name = QString::fromLatin1(name);
    m.rect = r;
    m.primary = primary;
    return m;
}

// An engine over the one 1920x1080 monitor, its output rectangle asked.
void wholeScreenEngine(DuplicationEngine &engine, QRect *rect)
{
    engine.setOutputMode(1);
    QCOMPARE(engine.getOutputRect(rect), 0);
    QCOMPARE(*rect, QRect(0, 0, 1920, 1080));
}

// Two monitors: the primary on the left and the virtual one beside it, so the extended screen
// is a separate screen starting at x = 400.
void setExtendedLayout()
{
    platform::setFakeMonitorLayout(
        {mon("screen", QRect(0, 0, 400, 1080), true), mon("FWXVMON", QRect(400, 0, 800, 600), false)});
}

// Grabs until the frame passes the check or the time is up; the server may not have drawn the
// window yet when it is first asked.
template <typename Check>
bool grabUntil(IScreenGrabber &g, Check check, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        if (unsigned char *frame = g.grab())
            if (check(frame))
                return true;
        QTest::qWait(20);
    }
    return false;
}
}  // namespace

class TestGrabbers : public QObject
{
    Q_OBJECT
    std::unique_ptr<Canvas> canvas;

    void showCanvas(QColor left = QColor(255, 0, 0), QColor right = QColor(0, 0, 255))
    {
        canvas->left = left;
        canvas->right = right;
        canvas->repaint();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs the lab's X server");
        QCOMPARE(platform::virtualScreenRect().size(), QSize(1920, 1080));
        canvas.reset(new Canvas);
        canvas->setGeometry(kWindowRect);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        QVERIFY(platform::capture::fastCaptureAvailable());
    }
    void init()
    {
        // The server's own monitor layout unless a test sets one.
        platform::clearFakeMonitorLayout();
        setExtendScreenEnable(0);
        canvas->setGeometry(kWindowRect);
        showCanvas();
        QCursor::setPos(50, 50);  // away from the canvas
    }
    void cleanup()
    {
        platform::clearFakeMonitorLayout();
        setExtendScreenEnable(0);
    }

    void dcDesktopPixels()
    {
        desktop_dccapture g(platform::capture::rootWindow());
        g.setDrawCursor(0);
        QCOMPARE(g.getBufferSize(), 1920 * 1080 * 4);
        QVERIFY(grabUntil(
            g, [](unsigned char *f) { return rgbAt(f, 1920, 250, 200) == kRed && rgbAt(f, 1920, 500, 200) == kBlue; }));
        unsigned char *f = g.getBuffer();
        // Tight rows: the window's corners are exactly where width x 4 bytes per row puts them.
        QCOMPARE(rgbAt(f, 1920, kWindowRect.left(), kWindowRect.top()), kRed);
        QVERIFY(rgbAt(f, 1920, kWindowRect.left() - 1, kWindowRect.top()) != kRed);
        QCOMPARE(rgbAt(f, 1920, kWindowRect.right(), kWindowRect.bottom()), kBlue);
        QVERIFY(rgbAt(f, 1920, kWindowRect.right() + 1, kWindowRect.bottom() + 1) != kBlue);
    }

    void dcDesktopAtPrimaryOrigin()
    {
        platform::setFakeMonitorLayout(
            {mon("left", QRect(0, 0, 200, 150), false), mon("main", QRect(200, 150, 800, 600), true)});
        desktop_dccapture g(0);
        g.setDrawCursor(0);
        QCOMPARE(g.getBufferSize(), 800 * 600 * 4);
        QVERIFY(grabUntil(g, [](unsigned char *f) {
            return rgbAt(f, 800, 0, 0) == kRed && rgbAt(f, 800, 399, 299) == kBlue && rgbAt(f, 800, 400, 300) != kBlue;
        }));
    }

    // The pointer is painted with its hot spot at the pointer position, only when asked.
    void dcDesktopPointer()
    {
        const QPoint at(300, 300);
        QCursor::setPos(at);
        desktop_dccapture g(0);
        const QPoint corner = at - kHot;
        QVERIFY(grabUntil(g, [&](unsigned char *f) {
            return rgbAt(f, 1920, corner.x(), corner.y()) == kGreen
                   && rgbAt(f, 1920, corner.x() + 15, corner.y() + 15) == kGreen;
        }));
        unsigned char *f = g.getBuffer();
        QCOMPARE(rgbAt(f, 1920, corner.x() - 1, corner.y()), kRed);
        QCOMPARE(rgbAt(f, 1920, corner.x(), corner.y() - 1), kRed);
        QCOMPARE(rgbAt(f, 1920, corner.x() + 16, corner.y() + 15), kRed);
        g.setDrawCursor(0);
        QVERIFY(g.grab());
        QCOMPARE(rgbAt(g.getBuffer(), 1920, at.x(), at.y()), kRed);
    }

    // A separate extended screen: the second screen is read from its own origin and the pointer
    // is painted only at or right of and below it.
    void dcExtendedScreen()
    {
        setExtendedLayout();
        setExtendScreenEnable(1);
        QCursor::setPos(300, 300);  // left of the extended screen
        desktop_dccapture g(0);
        QCOMPARE(g.getBufferSize(), 800 * 600 * 4);
        QVERIFY(grabUntil(g, [](unsigned char *f) { return rgbAt(f, 800, 100, 200) == kBlue; }));
        for (int y = 0; y < 600; y += 7)
            for (int x = 0; x < 800; x += 7)
                QVERIFY(rgbAt(g.getBuffer(), 800, x, y) != kGreen);
        QCursor::setPos(450, 300);
        QVERIFY(grabUntil(g, [](unsigned char *f) { return rgbAt(f, 800, 50 - 5, 300 - 7) == kGreen; }));
        QCOMPARE(rgbAt(g.getBuffer(), 800, 50 - 6, 300 - 7), kBlue);
    }

    // One window where it shows: its own size, no pointer whatever is asked, and a window
    // that grew is cropped to the buffer the grabber was made with.
    void dcSingleWindow()
    {
        QCursor::setPos(kWindowRect.center());
        desktop_dccapture g(canvas->winId());
        g.setDrawCursor(1);
        QCOMPARE(g.getBufferSize(), 400 * 300 * 4);
        QVERIFY(grabUntil(
            g, [](unsigned char *f) { return rgbAt(f, 400, 0, 0) == kRed && rgbAt(f, 400, 399, 299) == kBlue; }));
        for (int y = 0; y < 300; y += 3)
            for (int x = 0; x < 400; x += 3)
                QVERIFY(rgbAt(g.getBuffer(), 400, x, y) != kGreen);

        canvas->resize(600, 400);
        showCanvas(QColor(255, 255, 0), QColor(0, 0, 255));
        QVERIFY(grabUntil(g, [](unsigned char *f) { return rgbAt(f, 400, 10, 10) == kYellow; }));
        QCOMPARE(g.getBufferSize(), 400 * 300 * 4);
        QCOMPARE(rgbAt(g.getBuffer(), 400, 299, 299), kYellow);  // the left half is now 300 wide
        QCOMPARE(rgbAt(g.getBuffer(), 400, 399, 0), kBlue);
    }

    // A monitor reaching past the screen: read where it overlaps, black elsewhere.
    void dcMonitorPastTheScreen()
    {
        platform::setFakeMonitorLayout({mon("screen", QRect(1800, 1000, 400, 300), true)});
        desktop_dccapture g(0);
        g.setDrawCursor(0);
        QCOMPARE(g.getBufferSize(), 400 * 300 * 4);
        // The first grab learns the server's pixel format, the later ones read without Xlib's
        // image: both place the part on the screen alike.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(g.grab());
            QCOMPARE(rgbAt(g.getBuffer(), 400, 399, 299), 0u);
            QCOMPARE(rgbAt(g.getBuffer(), 400, 120, 80), 0u);
        }
        std::vector<uint32_t> whole(size_t(1920) * 1080), part(size_t(400) * 300, 0);
        platform::capture::PlainCapture plain;
        QVERIFY(plain.grab(QRect(0, 0, 1920, 1080), whole.data()));
        QVERIFY(plain.grab(QRect(0, 0, 1920, 1080), whole.data()));
        QVERIFY(plain.grab(QRect(1800, 1000, 400, 300), part.data()));
        for (int y = 0; y < 80; y += 7)
            for (int x = 0; x < 120; x += 7)
                QCOMPARE(part[size_t(y) * 400 + x], whole[size_t(1000 + y) * 1920 + 1800 + x]);
        QCOMPARE(part[size_t(299) * 400 + 399], 0u);
    }

    // The pointer shape source shared with the pointer channel: straight ARGB, hot spot,
    // a serial that follows the shape, and the position.
    void cursorImage()
    {
        QCursor::setPos(kWindowRect.center());
        platform::capture::CursorImage c;
        QTRY_VERIFY_WITH_TIMEOUT(platform::capture::currentCursorImage(&c) && c.width == 16 && c.height == 16
                                     && c.pixels.size() == 256 && c.pixels[0] == 0xFF00FF00u,
                                 10000);
        QCOMPARE(QPoint(c.xhot, c.yhot), kHot);
        QCOMPARE(QPoint(c.x, c.y), kWindowRect.center());
        int x = -1, y = -1;
        QVERIFY(platform::capture::pointerPosition(&x, &y));
        QCOMPARE(QPoint(x, y), kWindowRect.center());

        const unsigned long serial = c.serial;
        QCursor::setPos(50, 50);  // over the root: its own pointer
        platform::capture::CursorImage other;
        QTRY_VERIFY_WITH_TIMEOUT(platform::capture::currentCursorImage(&other) && other.serial != serial, 10000);
    }

    void dcGoneWindowHasNoSize()
    {
        desktop_dccapture g(0x7FFFFFF0);
        QCOMPARE(g.getBufferSize(), 0);
    }

    // The engine hands out the screen at once, then waits: nothing changed within the wait is
    // the time-out code; a drawing or a pointer move makes a frame.
    void engineWaitsForChanges()
    {
        DuplicationEngine engine;
        QRect rect;
        wholeScreenEngine(engine, &rect);
        if (QTest::currentTestFailed())
            return;
        std::vector<uint32_t> frame(size_t(1920) * 1080, 0);
        QCOMPARE(engine.getFrame(frame.data(), rect), 0);

        // Quiet screen: the wait ends with the time-out code (after about 200 ms). A stray change
        // (the window system settling) may still come in first, so a few tries are allowed.
        int hr = 0;
        for (int i = 0; i < 20 && hr != kDuplicationWaitTimeout; ++i)
            hr = engine.getFrame(frame.data(), rect);
        QCOMPARE(hr, kDuplicationWaitTimeout);
        QElapsedTimer t;
        t.start();
        QCOMPARE(engine.getFrame(frame.data(), rect), kDuplicationWaitTimeout);
        QVERIFY2(t.elapsed() >= 150, qPrintable(QString::number(t.elapsed())));

        showCanvas(QColor(255, 255, 0), QColor(0, 0, 255));
        bool seen = false;
        for (int i = 0; i < 50 && !seen; ++i) {
            hr = engine.getFrame(frame.data(), rect);
            QVERIFY(hr == 0 || hr == kDuplicationWaitTimeout);
            seen = hr == 0 && (frame[size_t(200) * 1920 + 250] & 0xFFFFFF) == kYellow;
        }
        QVERIFY(seen);

        for (int i = 0; i < 20 && hr != kDuplicationWaitTimeout; ++i)
            hr = engine.getFrame(frame.data(), rect);
        QCOMPARE(hr, kDuplicationWaitTimeout);
        QCursor::setPos(700, 700);  // over the bare root: no damage, only movement
        QCOMPARE(engine.getFrame(frame.data(), rect), 0);
    }

    // Waiting on a still screen costs the server a few requests, not one every few milliseconds
    // for the pointer's position (a move by an input device is reported; a warp is polled for).
    void stillScreenWaitAsksLittle()
    {
        using Capture = platform::capture::FastCapture;
        Capture capture;
        QVERIFY(capture.open());
        Capture::WaitResult result = Capture::WaitResult::Changed;
        for (int i = 0; i < 20 && result != Capture::WaitResult::TimedOut; ++i)
            result = capture.waitForChange(200);
        QCOMPARE(result, Capture::WaitResult::TimedOut);
        // A stray change (the window system settling) may still end a wait early.
        long asked = -1;
        for (int i = 0; i < 5 && asked < 0; ++i) {
            const unsigned long before = capture.requestsSent();
            if (capture.waitForChange(500) == Capture::WaitResult::TimedOut)
                asked = long(capture.requestsSent() - before);
        }
        QVERIFY(asked >= 0);
        QVERIFY2(asked <= 10, qPrintable(QString::number(asked)));
    }

    // One monitor filling the target is handed out as the shared image itself, with the pointer
    // painted there and the caller's buffer left alone; the same picture as the copying call.
    // A picture that has to be composed (the extended screen beside the primary) is copied.
    void engineHandsOutSharedImage()
    {
        const QPoint at(300, 300);
        QCursor::setPos(at);
        const QPoint corner = at - kHot;
        DuplicationEngine engine;
        engine.setOutputMode(1);
        QRect rect;
        QCOMPARE(engine.getOutputRect(&rect), 0);
        std::vector<uint32_t> copy(size_t(rect.width()) * size_t(rect.height()), 0);
        std::vector<uint32_t> untouched(copy.size(), 0x12345678u);
        uint32_t *frame = nullptr;
        const auto pointerIn = [&](const uint32_t *f) {
            return (f[size_t(corner.y()) * 1920 + size_t(corner.x())] & 0xFFFFFF) == kGreen
                   && (f[size_t(corner.y() + 15) * 1920 + size_t(corner.x() + 15)] & 0xFFFFFF) == kGreen;
        };
        QElapsedTimer t;
        t.start();
        bool seen = false;
        while (!seen && t.elapsed() < 10000) {
            QCoreApplication::processEvents();
            const int hr = engine.getFrame(untouched.data(), rect, &frame);
            QVERIFY(hr == 0 || hr == kDuplicationWaitTimeout);
            seen = hr == 0 && frame != untouched.data() && pointerIn(frame);
        }
        QVERIFY(seen);
        QVERIFY(std::all_of(untouched.begin(), untouched.end(), [](uint32_t v) { return v == 0x12345678u; }));
        QCOMPARE(frame[size_t(200) * 1920 + 250] & 0xFFFFFF, kRed);
        QCOMPARE(frame[size_t(corner.y()) * 1920 + size_t(corner.x() - 1)] & 0xFFFFFF, kRed);

        // The copying call (of a second engine, whose first frame comes at once) gives the same
        // picture.
        std::vector<uint32_t> shared(frame, frame + copy.size());
        DuplicationEngine copying;
        copying.setOutputMode(1);
        QCOMPARE(copying.getOutputRect(&rect), 0);
        QCOMPARE(copying.getFrame(copy.data(), rect), 0);
        QVERIFY(copy == shared);

        setExtendedLayout();
        DuplicationEngine extended;
        extended.setOutputMode(2);
        QCOMPARE(extended.getOutputRect(&rect), 0);
        QCOMPARE(rect, QRect(400, 0, 800, 600));
        std::vector<uint32_t> composed(size_t(800) * 600, 0);
        QCOMPARE(extended.getFrame(composed.data(), rect, &frame), 0);
        QCOMPARE(frame, composed.data());
        QCOMPARE(composed[size_t(200) * 800 + 100] & 0xFFFFFF, kBlue);
    }

    // The shared image is kept from frame to frame and only what changed is read again: after
    // drawings of each kind (a window repainting, the root drawn on, a window moved away) and
    // pointer moves, every handed-out frame is the picture a fresh engine reads whole, and the
    // pointer painted into an earlier frame is gone from the later ones.
    void engineFollowsChangesInSharedImage()
    {
        DuplicationEngine engine;
        QRect rect;
        wholeScreenEngine(engine, &rect);
        if (QTest::currentTestFailed())
            return;
        std::vector<uint32_t> unused(size_t(1920) * 1080, 0);
        uint32_t *frame = nullptr;
        QCOMPARE(engine.getFrame(unused.data(), rect, &frame), 0);
        uint32_t *shown = frame;  // the last frame handed out (a time-out hands out none)

        Display *dpy = platform::x11::openDisplay();
        QVERIFY(dpy);
        const Window root = DefaultRootWindow(dpy);
        GC gc = XCreateGC(dpy, root, 0, nullptr);

        struct Step
        {
            const char *what;
            std::function<void()> change;
        };
        const std::vector<Step> steps = {
            {"pointer over the canvas", [] { QCursor::setPos(300, 300); }},
            {"pointer moved on", [] { QCursor::setPos(330, 310); }},
            {"the canvas repaints", [&] { showCanvas(QColor(255, 255, 0), QColor(0, 0, 255)); }},
            {"drawn on the root",
             [&] {
                 XSetForeground(dpy, gc, 0x00FFFF);
                 XFillRectangle(dpy, root, gc, 1000, 700, 37, 23);
                 XSync(dpy, False);
             }},
            {"pointer over the drawing", [] { QCursor::setPos(1010, 705); }},
            {"the canvas moves away",
             [&] {
                 canvas->move(900, 600);
                 QCoreApplication::processEvents();
             }},
            {"the root drawn over again",
             [&] {
                 XSetForeground(dpy, gc, 0x800080);
                 XFillRectangle(dpy, root, gc, 0, 0, 1920, 1080);
                 XSync(dpy, False);
                 canvas->repaint();
             }},
        };
        for (const Step &step : steps) {
            step.change();
            // Until a fresh engine's whole read and this engine's frame agree (the window
            // system may take a moment to carry out the change).
            bool same = false;
            std::vector<uint32_t> whole(unused.size());
            size_t firstDiff = 0;
            QElapsedTimer t;
            t.start();
            while (!same && t.elapsed() < 5000) {
                QCoreApplication::processEvents();
                const int hr = engine.getFrame(unused.data(), rect, &frame);
                QVERIFY(hr == 0 || hr == kDuplicationWaitTimeout);
                if (hr == 0)
                    shown = frame;
                DuplicationEngine fresh;
                fresh.setOutputMode(1);
                QRect freshRect;
                QCOMPARE(fresh.getOutputRect(&freshRect), 0);
                QCOMPARE(fresh.getFrame(whole.data(), freshRect), 0);
                same = true;
                for (size_t i = 0; i < whole.size() && same; ++i) {
                    if ((whole[i] ^ shown[i]) & 0xFFFFFF) {
                        same = false;
                        firstDiff = i;
                    }
                }
            }
            QVERIFY2(same, qPrintable(QStringLiteral("%1: first difference at (%2, %3)")
                                          .arg(QLatin1String(step.what))
                                          .arg(firstDiff % 1920)
                                          .arg(firstDiff / 1920)));
        }
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
    }

    void engineExtendedModeWithoutSecondMonitor()
    {
        DuplicationEngine engine;
        engine.setOutputMode(2);
        QRect rect(1, 1, 1, 1);
        QCOMPARE(engine.getOutputRect(&rect), 0);
        QVERIFY(rect.isEmpty());
    }

    // First frame null, then frames; with nothing changed the previous frame comes back (not
    // null); the pointer is painted hot-spot adjusted.
    void dxgiFrames()
    {
        const QPoint at(300, 300);
        QCursor::setPos(at);
        desktop_dxgicapture g(0);
        QCOMPARE(g.getBufferSize(), 0);
        QVERIFY(!g.grab());
        QCOMPARE(g.getBufferSize(), 1920 * 1080 * 4);
        const QPoint corner = at - kHot;
        QVERIFY(grabUntil(g, [&](unsigned char *f) {
            return rgbAt(f, 1920, 250, 200) == kRed && rgbAt(f, 1920, 500, 200) == kBlue
                   && rgbAt(f, 1920, corner.x(), corner.y()) == kGreen
                   && rgbAt(f, 1920, corner.x() + 15, corner.y() + 15) == kGreen;
        }));
        unsigned char *f = g.getBuffer();
        QCOMPARE(rgbAt(f, 1920, corner.x() - 1, corner.y()), kRed);
        QCOMPARE(rgbAt(f, 1920, corner.x() + 16, corner.y()), kRed);

        // Quiet screen: the previous buffer, not null.
        for (int i = 0; i < 5; ++i) {
            unsigned char *again = g.grab();
            QCOMPARE(again, f);
        }

        g.setDrawCursor(0);
        showCanvas(QColor(255, 255, 0), QColor(0, 0, 255));
        QVERIFY(grabUntil(g, [&](unsigned char *f) {
            return rgbAt(f, 1920, 250, 200) == kYellow && rgbAt(f, 1920, at.x(), at.y()) == kYellow;
        }));
    }

    // The extended screen right of the primary: composed apart and scaled into the frame,
    // without the pointer.
    void dxgiExtendedScreen()
    {
        setExtendedLayout();
        setExtendScreenEnable(1);
        QCursor::setPos(450, 300);
        desktop_dxgicapture g(0);
        QVERIFY(!g.grab());
        QCOMPARE(g.getBufferSize(), 800 * 600 * 4);
        QVERIFY(grabUntil(
            g, [](unsigned char *f) { return rgbAt(f, 800, 100, 200) == kBlue && rgbAt(f, 800, 50, 200) == kBlue; }));
        QCOMPARE(rgbAt(g.getBuffer(), 800, 50 - 5, 300 - 7), kBlue);
    }

    // A server without a primary flag lists the declared virtual monitor before the real one:
    // both grabbers still read the real monitor as the primary one and the virtual monitor as
    // the extended screen.
    void virtualMonitorListedFirst_data()
    {
        QTest::addColumn<bool>("extend");
        QTest::newRow("primary screen") << false;
        QTest::newRow("extended screen") << true;
    }
    void virtualMonitorListedFirst()
    {
        QFETCH(bool, extend);
        platform::setFakeMonitorLayout(
            {mon("FWXVMON", QRect(400, 0, 800, 600), false), mon("screen", QRect(0, 0, 400, 1080), false)});
        setExtendScreenEnable(extend ? 1 : 0);
        QCursor::setPos(50, 50);
        const QSize size = extend ? QSize(800, 600) : QSize(400, 1080);
        // A point of the canvas inside the expected screen: blue on the extended screen (the
        // canvas's right half starts at x = 400), red on the primary one.
        const QPoint probe = extend ? QPoint(100, 200) : QPoint(250, 200);
        const uint32_t colour = extend ? kBlue : kRed;

        desktop_dccapture dc(0);
        dc.setDrawCursor(0);
        QCOMPARE(dc.getBufferSize(), size.width() * size.height() * 4);
        QVERIFY(
            grabUntil(dc, [&](unsigned char *f) { return rgbAt(f, size.width(), probe.x(), probe.y()) == colour; }));

        desktop_dxgicapture dx(0);
        dx.setDrawCursor(0);
        QVERIFY(!dx.grab());
        QCOMPARE(dx.getBufferSize(), size.width() * size.height() * 4);
        QVERIFY(
            grabUntil(dx, [&](unsigned char *f) { return rgbAt(f, size.width(), probe.x(), probe.y()) == colour; }));
    }

    // No monitor for the mode: the grabber never gets a size, so the pipeline gives it up.
    void dxgiCannotDeliver()
    {
        setExtendedLayout();
        setExtendScreenEnable(1);
        desktop_dxgicapture g(0);
        platform::setFakeMonitorLayout({mon("screen", QRect(0, 0, 1920, 1080), true)});
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!g.grab());
            QCOMPARE(g.getBufferSize(), 0);
        }
    }

    // A failure after the size is known makes a new engine and gives no frame this time; the
    // size, the buffer and the first-frame state are kept.
    void dxgiRebuildsAfterFailure()
    {
        setExtendedLayout();
        setExtendScreenEnable(1);
        desktop_dxgicapture g(0);
        QVERIFY(!g.grab());
        QVERIFY(g.grab());
        unsigned char *buffer = g.getBuffer();
        platform::setFakeMonitorLayout({mon("screen", QRect(0, 0, 1920, 1080), true)});
        QVERIFY(!g.grab());
        QCOMPARE(g.getBufferSize(), 800 * 600 * 4);
        QCOMPARE(g.getBuffer(), buffer);
        setExtendedLayout();
        QCOMPARE(g.grab(), buffer);  // the new engine's first frame is handed out
    }

    // The screen's size changing under a running capture (announced the way the server does,
    // as a configure event of the root window): the engine fails with a code other than the
    // time-out, the grabber gives no frame and starts over with a new engine.
    void dxgiScreenChangeRebuilds()
    {
        desktop_dxgicapture g(0);
        QVERIFY(!g.grab());
        QVERIFY(g.grab());
        Display *dpy = platform::x11::openDisplay();
        QVERIFY(dpy);
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.display = dpy;
        event.xconfigure.event = DefaultRootWindow(dpy);
        event.xconfigure.window = DefaultRootWindow(dpy);
        event.xconfigure.width = 1600;
        event.xconfigure.height = 900;
        XSendEvent(dpy, DefaultRootWindow(dpy), False, StructureNotifyMask, &event);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        QVERIFY(!g.grab());
        QCOMPARE(g.getBufferSize(), 1920 * 1080 * 4);
        // The last frame lived in the old engine's shared image; it is still readable.
        QCOMPARE(rgbAt(g.getBuffer(), 1920, 250, 200), kRed);
        QVERIFY(g.grab());  // the new engine's first frame
    }

    // The video pipeline makes, calls and deletes its grabber on a worker thread of its own.
    void grabbersOnWorkerThread()
    {
        QCursor::setPos(50, 50);
        std::atomic<int> result{-1};
        std::thread worker([&] {
            int ok = 1;
            for (int round = 0; round < 2; ++round) {
                desktop_dccapture dc(0);
                unsigned char *f = dc.grab();
                ok &= f && rgbAt(f, 1920, 250, 200) == kRed;
                desktop_dxgicapture dx(0);
                dx.grab();
                f = dx.grab();
                ok &= f && rgbAt(f, 1920, 500, 200) == kBlue;
            }
            result = ok;
        });
        worker.join();
        QCOMPARE(result.load(), 1);
    }

    // A monitor reaching past the screen (a layout the server has not caught up with) is read
    // where it overlaps the screen; the rest of the frame stays black.
    void dxgiMonitorPastTheScreen()
    {
        platform::setFakeMonitorLayout({mon("screen", QRect(1800, 1000, 400, 300), true)});
        desktop_dxgicapture g(0);
        QVERIFY(!g.grab());
        QCOMPARE(g.getBufferSize(), 400 * 300 * 4);
        QCOMPARE(rgbAt(g.getBuffer(), 400, 399, 299), 0u);
        QCOMPARE(rgbAt(g.getBuffer(), 400, 120, 80), 0u);
    }
};

QTEST_MAIN(TestGrabbers)
#include "tst_grabbers.moc"
