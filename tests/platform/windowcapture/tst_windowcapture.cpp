// One window's picture read by the plain grabber on its own connection, with no toolkit screen
// behind it (the video pipeline's thread has none): the window's own size, what shows where it
// is, black where it is off the screen, and nothing for a window that is gone.
#include "platform/capture.h"
#include "platform/x11.h"

#include <QtTest>

#include <X11/Xlib.h>

#include <thread>

namespace {

const unsigned long kRed = 0xFF0000, kBlue = 0x0000FF;

uint32_t rgb(const QImage &image, int x, int y)
{
    return reinterpret_cast<const uint32_t *>(image.constScanLine(y))[x] & 0xFFFFFF;
}

// A plain X window with a solid background, made on a connection of the test's own.
class XWindow
{
public:
    XWindow(Display *dpy, const QRect &rect, unsigned long colour, Window parent = 0) : dpy(dpy)
    {
        XSetWindowAttributes a;
        a.override_redirect = True;  // placed exactly where asked, whatever window manager runs
        a.background_pixel = colour;
        id = XCreateWindow(dpy, parent ? parent : DefaultRootWindow(dpy), rect.x(), rect.y(), unsigned(rect.width()),
                           unsigned(rect.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy, id);
        XSync(dpy, False);
    }
    ~XWindow() { destroy(); }
    void destroy()
    {
        if (id) {
            XDestroyWindow(dpy, id);
            XSync(dpy, False);
            id = 0;
        }
    }
    Display *dpy;
    Window id = 0;
};

}  // namespace

class TestWindowCapture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        dpy = platform::x11::openDisplay();
        QVERIFY(dpy);
        platform::capture::PlainCapture plain;
        rootSize = plain.rootRect().size();
        QVERIFY(rootSize.width() >= 800 && rootSize.height() >= 600);
    }
    void cleanupTestCase()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }

    // The picture where the window shows, at its size: its own background and a child window
    // inside it, read on a thread that is not the application's.
    void windowOnAnotherThread()
    {
        XWindow window(dpy, QRect(120, 90, 300, 200), kRed);
        XWindow child(dpy, QRect(200, 50, 100, 150), kBlue, window.id);
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::thread([&] {
                    platform::capture::PlainCapture plain;
                    image = plain.grabWindow(window.id);
                }).join();
                return !image.isNull() && rgb(image, 5, 5) == kRed && rgb(image, 250, 100) == kBlue;
            }(),
            5000);
        QCOMPARE(image.size(), QSize(300, 200));
        QCOMPARE(rgb(image, 0, 199), kRed);
        QCOMPARE(rgb(image, 299, 49), kRed);
        QCOMPARE(rgb(image, 199, 100), kRed);
        QCOMPARE(rgb(image, 200, 50), kBlue);
        QCOMPARE(rgb(image, 299, 199), kBlue);
    }

    // A window partly past the screen's right and bottom edges: read where it shows, black
    // beyond; one that has gone gives no picture.
    void windowPastTheScreenAndGone()
    {
        const QRect rect(rootSize.width() - 100, rootSize.height() - 60, 250, 150);
        XWindow window(dpy, rect, kRed);
        platform::capture::PlainCapture plain;
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT((image = plain.grabWindow(window.id), !image.isNull() && rgb(image, 0, 0) == kRed),
                                 5000);
        QCOMPARE(image.size(), rect.size());
        QCOMPARE(rgb(image, 99, 59), kRed);
        QCOMPARE(rgb(image, 100, 0), 0u);
        QCOMPARE(rgb(image, 0, 60), 0u);
        QCOMPARE(rgb(image, 249, 149), 0u);

        const unsigned long id = window.id;
        window.destroy();
        QVERIFY(plain.grabWindow(id).isNull());
        QVERIFY(plain.grabWindow(0).isNull());
        // The connection is still good for the next picture.
        QImage screen(rootSize, QImage::Format_RGB32);
        QVERIFY(plain.grab(QRect(QPoint(0, 0), rootSize), reinterpret_cast<uint32_t *>(screen.bits())));
    }

private:
    Display *dpy = nullptr;
    QSize rootSize;
};

QTEST_GUILESS_MAIN(TestWindowCapture)
#include "tst_windowcapture.moc"
