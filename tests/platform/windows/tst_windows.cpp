/*
 * Checks the window functions on real widgets, under a running window manager. A test shows a
 * widget, takes its X id, changes its state through Qt or bringToFront, and reads the outcome from
 * showState, viewable or Qt's own flags. Requests pass through the X server and the window
 * manager, so results are mostly polled for up to ten seconds. A step that depends on an earlier
 * one has to wait for it first, or the two requests may overtake each other.
 */
#include "platform/windows.h"

#include <QWidget>
#include <QX11Info>
#include <QtTest>

#include <X11/Xlib.h>

using platform::windows::ShowState;

namespace {

// Asks the X server rather than the toolkit. A window is viewable when it and its ancestors are
// mapped, so one inside an unmapped frame gives false, as does a failed query.
bool viewable(unsigned long id)
{
    XWindowAttributes a;
    return XGetWindowAttributes(QX11Info::display(), id, &a) && a.map_state == IsViewable;
}

}  // namespace

class TestWindows : public QObject
{
    Q_OBJECT
private slots:
    void desktopIsTheRoot();
    void goneWindowIsNoWindow();
    void minimisedWindowIsRestored();
    void maximisedWindowStaysMaximised();
    void restoredWindowShowsAgainOnTheScreen_data();
    void restoredWindowShowsAgainOnTheScreen();
};

void TestWindows::desktopIsTheRoot()
{
    QCOMPARE(platform::windows::desktopWindow(), static_cast<unsigned long>(QX11Info::appRootWindow()));
    QVERIFY(platform::windows::isWindow(platform::windows::desktopWindow()));
}

void TestWindows::goneWindowIsNoWindow()
{
    // Kept outside the block because the id is needed after the widget that owned it has been
    // destroyed.
    unsigned long id = 0;
    {
        QWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        id = w.winId();
        QVERIFY(platform::windows::isWindow(id));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!platform::windows::isWindow(id), 10000);
    QVERIFY(!platform::windows::bringToFront(id));
    QVERIFY(!platform::windows::isWindow(0));
    // Zero and an id this test did not create count as no window, and asking about them must not
    // end the program with an X error.
    QVERIFY(!platform::windows::isWindow(0x7ffffff0));
}

void TestWindows::minimisedWindowIsRestored()
{
    QWidget w;
    w.resize(300, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const unsigned long id = w.winId();
    QCOMPARE(platform::windows::showState(id), ShowState::Normal);
    w.showMinimized();
    QTRY_COMPARE_WITH_TIMEOUT(platform::windows::showState(id), ShowState::Minimized, 10000);
    // The reported state and the mapping can change at different moments, so both are awaited
    // before the restore.
    QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), 10000);
    QVERIFY(platform::windows::bringToFront(id));
    QTRY_COMPARE_WITH_TIMEOUT(platform::windows::showState(id), ShowState::Normal, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(viewable(id), 10000);
}

void TestWindows::maximisedWindowStaysMaximised()
{
    // A second window to take the focus; without it w would already be active and bringToFront
    // would have nothing to prove.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QWidget w;
    w.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const unsigned long id = w.winId();
    QTRY_COMPARE_WITH_TIMEOUT(platform::windows::showState(id), ShowState::Maximized, 10000);
    other.activateWindow();
    other.raise();
    QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 10000);
    QVERIFY(platform::windows::bringToFront(id));
    QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), 10000);
    // Compared once w is active again: coming to the front must not have turned the maximised
    // window into a normal one.
    QCOMPARE(platform::windows::showState(id), ShowState::Maximized);
}

void TestWindows::restoredWindowShowsAgainOnTheScreen_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("minimised, restored by the window manager") << true;
    QTest::newRow("never minimised") << false;
}

// A window the program minimised and the window manager restored, then hidden and shown again
// by the program, comes back on the screen, not as an icon.
void TestWindows::restoredWindowShowsAgainOnTheScreen()
{
    QFETCH(bool, minimised);
    QWidget w;
    w.resize(300, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const unsigned long id = w.winId();
    if (minimised) {
        w.showMinimized();
        QTRY_COMPARE_WITH_TIMEOUT(platform::windows::showState(id), ShowState::Minimized, 10000);
        // Restored only once the window manager has taken it off the screen: a restore that
        // reaches it first is undone by the minimise still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), 10000);
        // Qt has to have noticed the minimise as well, so that its flag is set when the restore
        // arrives from outside.
        QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), 10000);
        QVERIFY(platform::windows::bringToFront(id));
        // The window manager's word: the toolkit's own flag may stay "minimised" after a restore
        // it did not ask for.
        QTRY_COMPARE_WITH_TIMEOUT(platform::windows::showState(id), ShowState::Normal, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(viewable(id), 10000);
    }
    // Called in both rows, after a restore and on a window that was not minimised, and before the
    // hide, so that the next show starts from it.
    platform::windows::forgetIconicStart(id);
    w.hide();
    // Without this wait the check after show could pass on the mapping from before the hide.
    QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), 10000);
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(viewable(id), 10000);
    QCOMPARE(platform::windows::showState(id), ShowState::Normal);
}

// Widgets need a QApplication, which QTEST_MAIN creates and the guiless variant does not.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
