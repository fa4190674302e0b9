/*
 * Puts X11 windows with chosen properties on the screen and checks which of them the window picker
 * lists, in what order, with which title and icon, and what it does when a listed window changes
 * or goes. The windows are made through Desktop on a separate connection, then the test waits
 * until the window list reports them, fills the picker together with a button group and finds rows
 * by window id. Waiting matters because the window manager handles mapping, minimising and raising
 * in its own time. The tests need a running X server and window manager, and they look for their
 * own windows among whatever else is open.
 */
#include "ui/appitem.h"
#include "ui/applistview.h"
#include "ui/applistwidgetv2.h"

#include "ui/applistrules.h"

#include "platform/screen.h"
#include "platform/windowlist.h"
#include "platform/windows.h"

#include <QButtonGroup>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace {

// The titles the test gave its windows. A new connection may be handed the window ids of one
// closed a moment ago, so a window counts as managed only once the listed one has its title.
QHash<unsigned long, QString> g_titles;

// Windows of "another program", made on a connection of the test's own, so that they carry
// exactly the properties set here.
struct Desktop
{
    Display *dpy = XOpenDisplay(nullptr);
    // Windows still to be destroyed by the destructor. Its size also sets the position of the next
    // window.
    std::vector<Window> made;

    // Runs on an early return from a failed check as well, so the windows of one test do not stay
    // open for the next.
    ~Desktop()
    {
        for (Window w : made)
            XDestroyWindow(dpy, w);
        XCloseDisplay(dpy);
    }
    Atom atom(const char *name) { return XInternAtom(dpy, name, False); }

    // The defaults describe an ordinary window that the picker lists. A test changes a single
    // trait to see whether that trait alone keeps the window out.
    struct Spec
    {
        QByteArray title;   // _NET_WM_NAME (UTF-8)
        QByteArray wmName;  // WM_NAME only, when title is empty
        QByteArray instance = "synthetic", cls = "Synthetic";
        // Stands for another program's process. Zero writes no _NET_WM_PID at all.
        long pid = 424242;
        // Zero leaves the window without an owner; otherwise it becomes WM_TRANSIENT_FOR.
        Window owner = 0;
        QList<QByteArray> types{"_NET_WM_WINDOW_TYPE_NORMAL"};
        QList<QByteArray> states;
        std::vector<unsigned long> icon;  // _NET_WM_ICON
        // When false the window exists on the server but is never shown.
        bool map = true;
    };

    Window make(const Spec &s)
    {
        // Each window is asked for 30 pixels further right and 20 further down than the last: the
        // first at 40,40, the second at 70,60.
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40 + 30 * int(made.size()),
                                             40 + 20 * int(made.size()), 320, 200, 0, 0, 0x406080);
        made.push_back(w);
        // Overwrites the title of an earlier window that had the same id, which managed() relies
        // on.
        g_titles.insert(w, QString::fromUtf8(s.title.isEmpty() ? s.wmName : s.title));
        // With format 8 the length is in bytes, which is what QByteArray::size() gives, not in
        // characters.
        if (!s.title.isEmpty())
            XChangeProperty(dpy, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(s.title.constData()), s.title.size());
        if (!s.wmName.isEmpty())
            XStoreName(dpy, w, s.wmName.constData());
        XClassHint hint;
        // XClassHint takes writable char pointers, so copies are made that live until
        // XSetClassHint() has returned.
        QByteArray instance = s.instance, cls = s.cls;
        hint.res_name = instance.data();
        hint.res_class = cls.data();
        XSetClassHint(dpy, w, &hint);
        // Xlib reads format 32 data as an array of C long, even where long has 64 bits. That is
        // why pid, the atoms and the icon values are not stored as 32-bit integers.
        if (s.pid)
            XChangeProperty(dpy, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&s.pid), 1);
        if (s.owner)
            XSetTransientForHint(dpy, w, s.owner);
        setAtoms(w, "_NET_WM_WINDOW_TYPE", s.types);
        setAtoms(w, "_NET_WM_STATE", s.states);
        if (!s.icon.empty())
            XChangeProperty(dpy, w, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(s.icon.data()), int(s.icon.size()));
        // Mapped last, so the type, state and owner are already set when the window manager first
        // looks at the window.
        if (s.map)
            XMapWindow(dpy, w);
        // Waits until the server has processed the requests, but not until the window manager has
        // reacted; waitFor() covers that.
        XSync(dpy, False);
        return w;
    }
    // An empty list leaves the property absent, which is different from setting it to no atoms.
    void setAtoms(Window w, const char *property, const QList<QByteArray> &names)
    {
        if (names.isEmpty())
            return;
        std::vector<long> atoms;
        for (const QByteArray &n : names)
            atoms.push_back(long(atom(n.constData())));
        XChangeProperty(dpy, w, atom(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(atoms.data()), int(atoms.size()));
    }
    void destroy(Window w)
    {
        XDestroyWindow(dpy, w);
        // Taken off the list so that the destructor does not destroy the same id again, which
        // would be an X error.
        made.erase(std::remove(made.begin(), made.end(), w), made.end());
        XSync(dpy, False);
    }
};

// An icon entry of one colour.
void addIcon(std::vector<unsigned long> *icon, int side, unsigned long argb)
{
    // An icon entry is width, height and then the pixels row by row, so a side of 16 adds 2 + 256
    // values. Further calls append more sizes to the same property.
    icon->push_back(side);
    icon->push_back(side);
    icon->insert(icon->end(), size_t(side * side), argb);
}

// Waits (by the real clock, up to 20 s) until the condition holds.
template <typename F>
bool waitFor(F condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The condition gets one last try after the deadline, in case it came true during the
        // final wait.
        if (clock.elapsed() > 20000)
            return condition();
        // Keeps the event loop running, so the test's own Qt windows can be shown while it waits.
        QTest::qWait(20);
    }
    return true;
}

// True once the window list reports the id with the title the test gave it. An id without an entry
// in g_titles, such as that of a Qt window, is accepted on the id alone.
bool managed(Window w)
{
    for (const auto &r : platform::windowlist::topLevelWindows()) {
        if (r.id == w)
            return !g_titles.contains(w) || r.title == g_titles.value(w);
    }
    return false;
}

// The listed windows among the given ones, in row order.
QList<Window> rowsOf(AppListView *view, const QList<Window> &ours)
{
    // Other windows open on the desktop are dropped, so the expected order can be compared
    // exactly.
    QList<Window> rows;
    for (int i = 0; i < view->windowCount(); ++i) {
        const Window w = view->itemAt(i)->window();
        if (ours.contains(w))
            rows << w;
    }
    return rows;
}

// The picker's scale rules take the larger side, so a screen turned upright gives the same result.
int largerSide()
{
    const QSize screen = platform::primaryScreenSize();
    return std::max(screen.width(), screen.height());
}

int rowOf(AppListView *view, Window w)
{
    for (int i = 0; i < view->windowCount(); ++i) {
        if (view->itemAt(i)->window() == w)
            return i;
    }
    return -1;
}

}  // namespace

class TestWindowPicker : public QObject
{
    Q_OBJECT
private slots:
    void enumerationAndFilter();
    void titlesAndIcons();
    void chosenWindowKeptOrNotReplaced();
    void windowAtChecksTheWindow();
    void formAndScale();
};

// Eleven synthetic windows and one Qt window are offered, and four are expected back: two plain
// ones, the dialog without an owner and the minimised one.
void TestWindowPicker::enumerationAndFilter()
{
    Desktop d;
    QVERIFY(d.dpy);
    Desktop::Spec plain;
    plain.title = "Plain";
    const Window a = d.make(plain);
    plain.title = "Second";
    const Window b = d.make(plain);
    Desktop::Spec dialog;
    dialog.title = "Owned dialog";
    // The same dialog is made twice, first with an owner and then without, and just the one
    // without is expected in the list.
    dialog.owner = b;
    dialog.types = {"_NET_WM_WINDOW_TYPE_DIALOG"};
    const Window owned = d.make(dialog);
    dialog.owner = 0;
    dialog.title = "Free dialog";
    const Window freeDialog = d.make(dialog);
    Desktop::Spec browser = plain;
    browser.title = "Browser";
    // Differs from a plain window in nothing but title and class name, so the class name is what
    // excludes it.
    browser.cls = "Chrome_WidgetWin_1";
    const Window chrome = d.make(browser);
    Desktop::Spec tool = plain;
    tool.title = "Tool";
    tool.types = {"_NET_WM_WINDOW_TYPE_UTILITY"};
    const Window utility = d.make(tool);
    tool.title = "Panel";
    tool.types = {"_NET_WM_WINDOW_TYPE_DOCK"};
    const Window dock = d.make(tool);
    Desktop::Spec skip = plain;
    skip.title = "Off the task bar";
    skip.states = {"_NET_WM_STATE_SKIP_TASKBAR"};
    const Window skipped = d.make(skip);
    Desktop::Spec mine = plain;
    mine.title = "Same process";
    // Windows of the picker's own process are left out, here by the process id alone.
    mine.pid = QCoreApplication::applicationPid();
    const Window ours = d.make(mine);
    Desktop::Spec withdrawn = plain;
    withdrawn.title = "Never mapped";
    withdrawn.map = false;
    const Window unmapped = d.make(withdrawn);
    plain.title = "Minimised";
    const Window minimised = d.make(plain);
    // The window must be managed before it is minimised, because XIconifyWindow() merely sends a
    // request that the window manager has to act on.
    QVERIFY(waitFor([&] { return managed(a) && managed(b) && managed(owned) && managed(minimised); }));
    XIconifyWindow(d.dpy, minimised, DefaultScreen(d.dpy));
    XSync(d.dpy, False);
    // Read straight from the server until the manager has set the hidden state, so the list below
    // is built with the window really minimised.
    QVERIFY(waitFor([&] {
        platform::windowlist::WindowRecord r;
        return platform::windowlist::readWindow(minimised, &r) && r.states.contains("HIDDEN");
    }));

    // The records as read from the server.
    platform::windowlist::WindowRecord r;
    // The owned dialog can be read in full although the picker leaves it out: reading a window and
    // choosing which to offer are separate steps.
    QVERIFY(platform::windowlist::readWindow(owned, &r));
    QCOMPARE(r.owner, b);
    QCOMPARE(r.className, QStringLiteral("Synthetic"));
    QCOMPARE(r.instanceName, QStringLiteral("synthetic"));
    QCOMPARE(r.pid, qint64(424242));
    QVERIFY(r.types.contains("DIALOG"));
    QVERIFY(platform::windowlist::readWindow(minimised, &r));
    QVERIFY2(r.visible, "a minimised window still counts as open");
    QVERIFY(!platform::windowlist::readWindow(0, &r));

    // Our own Qt window is never offered either.
    QWidget own;
    own.setWindowTitle("Own top-level");
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    QVERIFY(waitFor([&] { return managed(own.winId()); }));

    ApplistWidgetV2 picker;
    // Declared after its parent, so it is destroyed first; the other way round the parent would
    // delete an object on the stack.
    QButtonGroup group(&own);
    picker.resetWindowList(&group);
    const QList<Window> all{a,    b,       owned, freeDialog, chrome,    utility,
                            dock, skipped, ours,  unmapped,   minimised, Window(own.winId())};
    const QList<Window> rows = rowsOf(picker.listView(), all);
    // Topmost first: the windows were mapped in this order, each above the previous one.
    QCOMPARE(rows, (QList<Window>{minimised, freeDialog, b, a}));
    QCOMPARE(group.buttons().size(), picker.listView()->windowCount());
    // The button id has to equal the row, because windowAt() is later called with that id.
    for (int i = 0; i < picker.listView()->windowCount(); ++i)
        QCOMPARE(group.id(picker.listView()->itemAt(i)->selectButton()), i);

    // Raising a window moves it to the top of the list.
    XRaiseWindow(d.dpy, a);
    XSync(d.dpy, False);
    // The list is rebuilt on each try, since the new stacking order arrives when the manager has
    // dealt with the raise. value(0) yields 0 for an empty list instead of failing.
    QVERIFY(waitFor([&] {
        picker.resetWindowList(&group);
        return rowsOf(picker.listView(), all).value(0) == a;
    }));
}

void TestWindowPicker::titlesAndIcons()
{
    Desktop d;
    Desktop::Spec s;
    s.title = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 characters
    // One colour for each size, so a single pixel of the shown icon tells which entry was used.
    addIcon(&s.icon, 16, 0xffff0000);
    addIcon(&s.icon, 32, 0xff00ff00);
    addIcon(&s.icon, 48, 0xff0000ff);
    const Window longTitle = d.make(s);
    Desktop::Spec latin;
    latin.wmName = "Old client";
    const Window oldClient = d.make(latin);
    Desktop::Spec utf8;
    // Both names are set and differ, to show that _NET_WM_NAME wins over WM_NAME.
    utf8.title = QString::fromUtf8("Überblick – 日本").toUtf8();
    utf8.wmName = "fallback not used";
    const Window unicode = d.make(utf8);
    QVERIFY(waitFor([&] { return managed(longTitle) && managed(oldClient) && managed(unicode); }));

    QWidget host;
    QButtonGroup group(&host);
    ApplistWidgetV2 picker;
    AppListView *view = picker.listView();
    // The manager lists a window a moment before every property of it reads back: list again
    // until all three are there.
    QVERIFY(waitFor([&] {
        picker.resetWindowList(&group);
        return rowOf(view, longTitle) >= 0 && rowOf(view, oldClient) >= 0 && rowOf(view, unicode) >= 0;
    }));
    AppItem *item = view->itemAt(rowOf(view, longTitle));
    QVERIFY(item);
    // Ten digits and the letters a to u: the title is cut to its first 31 characters.
    QCOMPARE(item->title(), QStringLiteral("0123456789abcdefghijklmnopqrstu"));
    // Measured with the label's own font, because the shown title must fit the width the label has
    // at this scale.
    const QFontMetrics metrics(item->findChild<QLabel *>("label_name")->font());
    QVERIFY2(metrics.horizontalAdvance(item->shownTitle()) <= applistrules::titleWidth(largerSide()),
             qPrintable(item->shownTitle()));
    // The beginning has to survive the shortening; an empty text would pass the width check as
    // well.
    QVERIFY(item->shownTitle().startsWith("0123"));
    // 25 pixels wanted at 1920 x 1080 (33 at 2560 x 1440): the 32-pixel icon (green) is the nearest.
    const int side = int(25 * applistrules::scaleFor(largerSide()));
    const QImage icon = item->shownIcon().toImage();
    QCOMPARE(icon.size(), QSize(side, side));
    // Well inside the icon even at 25 pixels, away from edges that scaling might blend.
    QCOMPARE(QColor(icon.pixel(12, 12)), QColor(0, 255, 0));

    AppItem *old = view->itemAt(rowOf(view, oldClient));
    QVERIFY(old);
    QCOMPARE(old->title(), QStringLiteral("Old client"));
    QVERIFY2(!old->shownIcon().isNull(), "a window without an icon still shows one");
    QCOMPARE(view->itemAt(rowOf(view, unicode))->title(), QString::fromUtf8("Überblick – 日本"));
    const int row = applistrules::rowHeight(largerSide());
    QCOMPARE(view->item(0)->sizeHint(), QSize(row, row));
}

void TestWindowPicker::chosenWindowKeptOrNotReplaced()
{
    Desktop d;
    Desktop::Spec s;
    s.title = "Chosen";
    const Window chosen = d.make(s);
    s.title = "On top";
    const Window top = d.make(s);
    QVERIFY(waitFor([&] { return managed(chosen) && managed(top); }));

    QWidget host;
    QButtonGroup group(&host);
    QPushButton screen(&host);
    screen.setCheckable(true);
    // A choice that is not a window. Its negative id cannot clash with a row, and the button has
    // to survive each rebuild of the list.
    group.addButton(&screen, -3);
    ApplistWidgetV2 picker;
    // Stays at zero throughout: restoring a choice in code must not look like a click by the user.
    QSignalSpy clicked(&group, SIGNAL(buttonClicked(int)));

    picker.updateWindowList(&group, true, chosen);
    const int row = rowOf(picker.listView(), chosen);
    QVERIFY(row >= 0);
    QCOMPARE(group.checkedId(), row);
    QCOMPARE(clicked.count(), 0);

    // Without keepSelection the previous choice is dropped.
    picker.updateWindowList(&group, false, chosen);
    QCOMPARE(group.checkedButton(), nullptr);

    // The chosen window has gone: nothing takes its place, nothing is reported.
    d.destroy(chosen);
    // Without this wait the list could still contain the destroyed window.
    QVERIFY(waitFor([&] { return !managed(chosen); }));
    picker.updateWindowList(&group, true, chosen);
    QCOMPARE(rowOf(picker.listView(), chosen), -1);
    // The second window is still listed, so a picker that fell back to another row would be caught
    // by the next check.
    QVERIFY(picker.listView()->windowCount() >= 1);
    QCOMPARE(group.checkedButton(), nullptr);
    QCOMPARE(clicked.count(), 0);
    // Rebuilding leaves no stale buttons in the group.
    QCOMPARE(group.buttons().size(), picker.listView()->windowCount() + 1);
}

void TestWindowPicker::windowAtChecksTheWindow()
{
    Desktop d;
    Desktop::Spec s;
    s.title = "Goes away";
    const Window leaving = d.make(s);
    s.title = "Changes class";
    const Window changing = d.make(s);
    QVERIFY(waitFor([&] { return managed(leaving) && managed(changing); }));

    QWidget host;
    QButtonGroup group(&host);
    ApplistWidgetV2 picker;
    picker.resetWindowList(&group);
    const int leavingRow = rowOf(picker.listView(), leaving);
    const int changingRow = rowOf(picker.listView(), changing);
    QVERIFY(leavingRow >= 0 && changingRow >= 0);
    // Shows that both rows are accepted while nothing has changed, so the zeros further down come
    // from the changes made there.
    QCOMPARE(picker.windowAt(leavingRow), leaving);
    QCOMPARE(picker.windowAt(changingRow), changing);
    QVERIFY(picker.isSameWindow(leaving));
    QVERIFY(picker.isSameWindow(changing));

    const unsigned long desktop = platform::windows::desktopWindow();
    QVERIFY(desktop != 0);
    // An id that is not a row means the whole desktop: negative ones, the first past the last row
    // and one far beyond it.
    QCOMPARE(picker.windowAt(-3), desktop);
    QCOMPARE(picker.windowAt(-4), desktop);
    QCOMPARE(picker.windowAt(picker.listView()->windowCount()), desktop);
    QCOMPARE(picker.windowAt(1000), desktop);

    // Gone, or its id now names another program's window: no id is handed out for the row.
    d.destroy(leaving);
    // Zero and not the desktop: the row exists but its window is gone, and the caller must be able
    // to tell this from a choice of the whole screen.
    QCOMPARE(picker.windowAt(leavingRow), 0ul);
    XClassHint hint;
    QByteArray instance("other"), cls("Other");
    hint.res_name = instance.data();
    hint.res_class = cls.data();
    // Stands in for an id that was given to another program. The title stays as it was and the
    // list is not rebuilt, so the changed class has to be noticed against what was listed.
    XSetClassHint(d.dpy, changing, &hint);
    XSync(d.dpy, False);
    QCOMPARE(picker.windowAt(changingRow), 0ul);
    // The check made again when the cast starts.
    QVERIFY(!picker.isSameWindow(leaving));
    QVERIFY(!picker.isSameWindow(changing));
    QVERIFY2(picker.isSameWindow(desktop), "ids the picker never listed are not its to judge");
}

void TestWindowPicker::formAndScale()
{
    ApplistWidgetV2 picker;
    QCOMPARE(picker.windowTitle(), QStringLiteral("Form"));
    // Above a 960-pixel screen side the popup takes 366 x 294 times the scale.
    const float scale = applistrules::scaleFor(largerSide());
    QCOMPARE(picker.scale(), scale);
    // int() drops the fraction after scaling, so a scale of 1.5 gives 549 x 441. At 960 pixels or
    // less the size is fixed, whatever the scale.
    QCOMPARE(picker.size(), largerSide() > 960 ? QSize(int(366 * scale), int(294 * scale)) : QSize(306, 238));
    AppListView *view = picker.listView();
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view->focusPolicy(), Qt::NoFocus);
    QCOMPARE(view->verticalScrollBar()->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(view->rowHeight(), applistrules::rowHeight(largerSide()));

    // Made without a list, to check the row widget by itself. The window id is just a number that
    // must be handed back, so no such window has to exist.
    AppItem item(nullptr, "Title", QPixmap(), 0x42);
    QCOMPARE(item.size(), QSize(300, 58));
    QVERIFY(item.selectButton()->isCheckable());
    QVERIFY(item.selectButton()->text().isEmpty());
    QCOMPARE(item.findChild<QLabel *>("label_name")->font().pixelSize(), int(22 * scale));
    QCOMPARE(item.window(), 0x42ul);

    // Screenshots of the picker over a few windows, for looking at.
    const QString dir = qEnvironmentVariable("NORVALT_SCREENSHOT_DIR");
    // Without the variable the test ends here, passed. What follows makes a picture for people and
    // checks little more than that the windows appeared.
    if (dir.isEmpty())
        return;
    Desktop d;
    Desktop::Spec s;
    const char *titles[] = {"Project notes - Editor",
                            "Quarterly figures.ods - Spreadsheet",
                            "A very long window title that needs eliding at the end",
                            "Terminal",
                            "Photos",
                            "Mail - Inbox (12)"};
    std::vector<Window> made;
    for (const char *t : titles) {
        s.title = t;
        // The same Spec is used for each window, so without clearing it the icons of the earlier
        // ones would pile up.
        s.icon.clear();
        // Gives each window its own opaque colour: the first has 0x3050 * 3 = 0x90f0, so
        // 0xff0090f0, the second 0xff00c1c0.
        addIcon(&s.icon, 32, 0xff000000u | (0x3050u * (made.size() + 3)) | 0x80);
        made.push_back(d.make(s));
    }
    // The windows are mapped in order, so waiting for the last one is enough here.
    QVERIFY(waitFor([&] { return managed(made.back()); }));
    // Inside a window of the main window's colours, as it opens there.
    QWidget host;
    host.setObjectName("host");
    // Selected by object name, so the background does not spread to the picker inside.
    host.setStyleSheet("QWidget#host{background:#161a22;}");
    host.setGeometry(500, 200, 600, 500);
    // Owned by the host, which deletes it at the end of the test.
    ApplistWidgetV2 *shown = new ApplistWidgetV2(&host);
    shown->move(100, 100);
    QButtonGroup group(&host);
    // Chooses the window with the long title, so the picture shows a checked row and a shortened
    // title together.
    shown->updateWindowList(&group, true, made[2]);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Leaves time for the windows to be painted before the screen is grabbed.
    QTest::qWait(300);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QDir().mkpath(dir);
    // Window 0 means the whole screen. The size in the name, as in "picker-1920x1080.png", keeps
    // pictures from different screen sizes apart.
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral("%1/picker-%2x%3.png").arg(dir).arg(screen.width()).arg(screen.height()));
}

QTEST_MAIN(TestWindowPicker)
#include "tst_windowpicker.moc"
