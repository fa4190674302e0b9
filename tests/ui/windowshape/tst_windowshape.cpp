// The shapes of the translucent frameless windows on the lab's X server, which runs no
// compositing manager: each window's shape is what it paints, and the X server holds that shape.
// While a stand-in compositing manager owns the screen's _NET_WM_CM_S<n> selection no window is
// shaped, and when it ends the shapes come back.

#include "ui/aboutdialog.h"
#include "ui/applistwidgetv2.h"
#include "ui/dialogfreedback.h"
#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/norvaltmainwindow.h"
#include "receiver/norvaltpassworddialog.h"
#include "ui/previewconfirmdialog.h"
#include "foundation/startup.h"
#include "ui/toast.h"
#include "ui_norvaltmainwindow.h"

#include "platform/sysinfo.h"
#include "tests/support/labneeds.h"

#include <QMenu>
#include <QtTest>

// Xlib after Qt: its macros (Bool, Status) would break Qt's headers.
#include "tests/support/fakecompositor.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <functional>
#include <memory>

namespace {

// A connection of the test's own, to ask the X server.
class XServer
{
public:
    XServer() : dpy(XOpenDisplay(nullptr)) {}
    ~XServer()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }

    // The window's bounding shape as the X server holds it; false when the window is not shaped.
    bool shape(WId window, QRegion *region)
    {
        Bool shaped = False, clipShaped = False;
        int x, y, cx, cy;
        unsigned int w, h, cw, ch;
        if (!XShapeQueryExtents(dpy, window, &shaped, &x, &y, &w, &h, &clipShaped, &cx, &cy, &cw, &ch) || !shaped)
            return false;
        int count = 0, ordering = 0;
        XRectangle *rects = XShapeGetRectangles(dpy, window, ShapeBounding, &count, &ordering);
        *region = QRegion();
        for (int i = 0; i < count; ++i)
            *region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        XFree(rects);
        return true;
    }

    Display *dpy;
};

struct Shown
{
    std::shared_ptr<QWidget> window;
    QPoint painted;  // a point inside what the window paints
};

using Maker = std::function<Shown()>;

QMap<QString, Maker> makers()
{
    QMap<QString, Maker> m;
    m.insert(QStringLiteral("main window"), [] {
        return Shown{std::make_shared<NorvaltMainWindow>(new FakeMainWindowBackend), QPoint(300, 287)};
    });
    m.insert(QStringLiteral("PIN dialog"), [] { return Shown{std::make_shared<NorvaltPasswordDialog>(), {300, 202}}; });
    m.insert(QStringLiteral("About"), [] { return Shown{std::make_shared<AboutDialog>(), {300, 276}}; });
    m.insert(QStringLiteral("preview confirm"), [] {
        return Shown{std::make_shared<PreviewConfirmDialog>(), {330, 157}};
    });
    m.insert(QStringLiteral("feedback"), [] { return Shown{std::make_shared<DialogFreedBack>(), {240, 300}}; });
    m.insert(QStringLiteral("toast"), [] {
        Toast *toast = Toast::instance();
        toast->showMessage(QStringLiteral("the hwnd is unavailable"), 60000);
        return Shown{std::shared_ptr<QWidget>(toast, [](QWidget *w) { w->hide(); }), {175, 31}};
    });
    m.insert(QStringLiteral("menu"), [] {
        auto *w = new NorvaltMainWindow(new FakeMainWindowBackend);
        return Shown{std::shared_ptr<QWidget>(w->helpMenu(), [w](QWidget *) { delete w; }), {20, 20}};
    });
    return m;
}

}  // namespace

class TestWindowShape : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void paintedPartOnly_data();
    void paintedPartOnly();
    void mainWindowStrip();
    void noShapeWithCompositor();

private:
    XServer m_x;
};

void TestWindowShape::initTestCase()
{
    QVERIFY2(m_x.dpy, "cannot open the X display");
    QCOMPARE(platform::sysinfo::compositorState(), platform::sysinfo::Compositor::Absent);
    loadStyleSheet(QStringLiteral("blue"));
}

void TestWindowShape::paintedPartOnly_data()
{
    QTest::addColumn<QString>("window");
    for (const QString &name : makers().keys())
        QTest::newRow(qPrintable(name)) << name;
}

// Each window's shape holds what it paints and none of its see-through corners, the X server's as
// well as the toolkit's.
void TestWindowShape::paintedPartOnly()
{
    QFETCH(QString, window);
    const Shown shown = makers().value(window)();
    QWidget *w = shown.window.get();
    if (!w->isVisible()) {
        w->move(100, 100);
        w->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect all = w->rect();
    const QList<QPoint> corners{all.topLeft(), all.topRight(), all.bottomLeft(), all.bottomRight()};
    QTRY_VERIFY(!w->mask().isEmpty());
    QVERIFY(w->mask().contains(shown.painted));
    for (const QPoint &corner : corners)
        QVERIFY2(!w->mask().contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));

    QRegion server;
    QTRY_VERIFY(m_x.shape(w->winId(), &server) && (server ^ w->mask()).isEmpty());
}

// The transparent strip right of the panel is no part of the main window's shape; the window
// picker that reaches into it is, while it shows; larger screens scale all of it.
void TestWindowShape::mainWindowStrip()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(!w.mask().isEmpty());
    const QRect strip(600, 0, 350, 574);
    QVERIFY(!w.mask().intersects(strip));
    QVERIFY(w.mask().contains(QPoint(300, 287)));
    QVERIFY(!w.mask().contains(QPoint(5, 287)));  // the panel's shadow
    QRegion server;
    QTRY_VERIFY(m_x.shape(w.winId(), &server) && !server.intersects(strip));

    // The picker, a child of the window, reaches into the strip.
    QMetaObject::invokeMethod(&w, "on_btn_app_select_clicked", Q_ARG(bool, true));
    const QRect picker = w.appList()->geometry();
    QVERIFY(picker.right() > strip.left());
    QTRY_VERIFY(w.mask().contains(QPoint(picker.center().x(), picker.center().y())));
    QVERIFY(w.mask().intersects(strip));
    // Where the two shadows overlap they are still shadows, no part of the shape.
    bool gap = false;
    for (int x = 560; x < picker.left() + 40; ++x)
        gap = gap || !w.mask().contains(QPoint(x, picker.center().y()));
    QVERIFY2(gap, "the shadows between the panel and the picker are in the shape");
    QMetaObject::invokeMethod(&w, "hideAppListDialog");
    QTRY_VERIFY(!w.mask().intersects(strip));

    // The window of a 2560 x 1440 screen.
    w.resize(1266, 765);
    const QRect scaledStrip(800, 0, 466, 765);
    QTRY_VERIFY(w.mask().contains(QPoint(700, 382)) && !w.mask().intersects(scaledStrip));
    QTRY_VERIFY(m_x.shape(w.winId(), &server) && server.contains(QPoint(700, 382)) && !server.intersects(scaledStrip));
}

// With a compositing manager the windows are left as they are, and get their shapes back when it
// stops.
void TestWindowShape::noShapeWithCompositor()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(!w.mask().isEmpty());

    auto compositor = std::make_unique<FakeCompositor>();
    QVERIFY(compositor->owns());
    QTRY_VERIFY(w.mask().isEmpty());
    QRegion server;
    QTRY_VERIFY(!m_x.shape(w.winId(), &server));
    // A window shown while it runs gets none either.
    AboutDialog about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(about.mask().isEmpty());

    compositor.reset();
    QTRY_VERIFY(!w.mask().isEmpty() && !w.mask().intersects(QRect(600, 0, 350, 574)));
    QTRY_VERIFY(!about.mask().isEmpty());
}

NORVALT_LAB_MAIN(TestWindowShape, labneeds::kDisplay)
#include "tst_windowshape.moc"
