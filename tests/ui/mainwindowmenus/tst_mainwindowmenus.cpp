/*
 * Drives a real NorvaltMainWindow over a fake backend and judges its menus, tray icon, dragging,
 * press gesture and dialogs by their outward effects. Those effects are the window's own state,
 * values in the settings file, calls the fake recorded, captured log lines and URLs handed to the
 * desktop. Connected emits backend signals to bring a window to its connected page, and
 * actionNamed() finds menu entries by their untranslated key. The settings file, the URL list and
 * the log are shared by all tests, so init() empties them before each one. Settings that a window
 * should show at start must be written before it is constructed.
 */
#include "ui/aboutdialog.h"
#include "ui/applistview.h"
#include "ui/applistwidgetv2.h"
#include "tests/ui/support/fakemainwindowbackend.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "ui/norvaltmainwindow.h"
#include "ui/previewconfirmdialog.h"
#include "ui/quorixdevicelistview.h"
#include "foundation/settings.h"
#include "ui_norvaltmainwindow.h"

#include "platform/screen.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Receives what the window hands to the desktop (folders, documents, web pages).
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In order of arrival. Tests with several steps clear it between them, so a comparison covers
    // one step only.
    QList<QUrl> urls;
public slots:
    // Looked up by name through setUrlHandler(), so renaming it means changing the string "open"
    // in initTestCase() too.
    void open(const QUrl &url) { urls << url; }
};

DeviceInfoList oneReceiver()
{
    DeviceInfo d;
    d.name = QStringLiteral("Living room");
    d.ip = QStringLiteral("10.213.0.2");
    d.flags = QStringLiteral("0");
    return DeviceInfoList{d};
}

// A window connected to a receiver, on page_connect_success.
struct Connected
{
    // Must stay above w: members are initialised in declaration order and w takes this pointer.
    // The tests use it to emit backend signals and to read recorded calls, and never delete it.
    FakeMainWindowBackend *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w{fake};
    Connected()
    {
        // The receiver is announced before the connect request names it, and the two status values
        // follow in this order to reach the connected page.
        emit fake->devicesFound(oneReceiver());
        emit w.form()->listWidget->connect_device_signal("10.213.0.2", false, "Living room");
        emit fake->managerStatus(1);
        emit fake->managerStatus(3);
        // Drops the calls recorded while connecting, so a test compares only what its own steps
        // caused.
        fake->take();
    }
};

// Searches all descendants, so it also finds entries of sub-menus and actions that sit in no menu.
// The first match wins and no match gives null. It matches the text shown, so it works with keys
// only while no translator is installed.
QAction *actionNamed(NorvaltMainWindow &w, const QString &key)
{
    for (QAction *a : w.findChildren<QAction *>()) {
        if (a->text() == key)
            return a;
    }
    return nullptr;
}

// The texts of a menu's entries; "-" for a separator, "[title]" for a sub-menu.
QStringList entries(QMenu *menu)
{
    QStringList out;
    // The sub-menu check comes before the plain text because the action of a sub-menu has a text
    // too; the brackets keep the two kinds apart in the expected lists.
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << "[" + a->menu()->title() + "]";
        else
            out << a->text();
    }
    return out;
}

// Replaces the whole file, so a key that is not in values is absent afterwards. The QSettings
// object writes its data out when it is destroyed on return, in time for a window constructed
// next. An empty map leaves no file at all.
void writeSettings(const QVariantMap &values)
{
    QFile::remove(settingsFilePath());
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
}

// Reads through a new QSettings object on each call. An absent key gives an invalid QVariant,
// which toInt() turns into 0.
QVariant stored(const QString &key)
{
    return QSettings(settingsFilePath(), QSettings::IniFormat).value(key);
}

// Delivers the event directly, so the real pointer stays where it is and the handler has finished
// on return. The local position is worked out from where the widget is now, which keeps it right
// after a drag has moved the window. As in Qt, buttons is the state after the event: a left press
// includes the left button, its release does not.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data supplies the rows
// for the test of the same name, and init() and cleanup() run around each row.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initialChecks_data();
    void initialChecks();
    void togglesStoreTheCheckState_data();
    void togglesStoreTheCheckState();
    void aspectAndStreamMode();
    void menusAndTray();
    void menuOpensCentredUnderItsButton();
    void trayActivation();
    void gestureOpensTheDataFolder();
    void dragWithTheLeftButton();
    void tvMirrorPerPage();
    void previewConfirmAfterDisconnect();
    void previewStoppingInItsFirstSecondKeepsTheWindow();
    void helpOpensACopyInTheCache();
    void aboutIsMadeOnce();
    void feedbackPage();
    void pickerButton();
    void menusInEveryLanguage_data();
    void menusInEveryLanguage();

private:
    // Registered as the URL handler for the whole run, so it has to live as long as the test
    // object.
    UrlRecorder m_urls;
    // Set once in initTestCase(). take() hands over the lines so far and empties the capture, so
    // calling it without using the result discards old lines.
    LogCapture *m_log = nullptr;
};

void TestMainWindowMenus::initTestCase()
{
    m_log = installLogCapture();
    // With both schemes routed to the recorder, no file manager, document viewer or browser starts
    // during the run.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
}

void TestMainWindowMenus::init()
{
    // QFile and QSettings need an existing folder to work in, and on a fresh machine there may be
    // none yet.
    QDir().mkpath(QFileInfo(settingsFilePath()).path());
    QFile::remove(settingsFilePath());
    m_urls.urls.clear();
    m_log->take();
}

// Runs after a failed test as well, so a fake monitor layout cannot leak into the next one.
void TestMainWindowMenus::cleanup()
{
    platform::clearFakeMonitorLayout();
}

void TestMainWindowMenus::initialChecks_data()
{
    QTest::addColumn<QVariantMap>("file");
    QTest::addColumn<QString>("checked");  // the checked entries among the seven, in order
    // Written in the key order of the loop in initialChecks(), since the two are compared as one
    // joined string.
    const QString defaults = "keep_ratio str_sound str_mouse str_touchEnable str_speed";
    QTest::newRow("no file") << QVariantMap() << defaults;
    QTest::newRow("aspect 1") << QVariantMap{{"/other/AspectRatio", 1}}
                              << "str_fullscreen str_sound str_mouse str_touchEnable str_speed";
    // Only 1 selects full screen: both 0 and the unlisted value 2 fall back to keep_ratio.
    QTest::newRow("aspect 0") << QVariantMap{{"/other/AspectRatio", 0}} << defaults;
    QTest::newRow("aspect 2") << QVariantMap{{"/other/AspectRatio", 2}} << defaults;
    QTest::newRow("stream 0") << QVariantMap{{"stream_mode", 0}} << defaults;
    // For the stream mode the tested non-zero values, 1 and 5, both mean high quality, unlike the
    // aspect ratio, where 2 does not count as 1.
    QTest::newRow("stream 5") << QVariantMap{{"stream_mode", 5}}
                              << "keep_ratio str_sound str_mouse str_touchEnable str_high_quality";
    QTest::newRow("stream 1") << QVariantMap{{"stream_mode", 1}}
                              << "keep_ratio str_sound str_mouse str_touchEnable str_high_quality";
    // These three switches are on only for a stored 1. A number other than 1 and a text that is no
    // number both show as off, while an absent key shows as on.
    for (const char *value : {"0", "2", "abc"}) {
        QTest::newRow(qPrintable(QStringLiteral("sound, mouse, touch %1").arg(value)))
            << QVariantMap{{"/other/sound_enable", value}, {"/other/MouseEnable", value}, {"/other/TouchEnable", value}}
            << "keep_ratio str_speed";
    }
    QTest::newRow("sound, mouse, touch 1")
        << QVariantMap{{"/other/sound_enable", 1}, {"/other/MouseEnable", 1}, {"/other/TouchEnable", 1}} << defaults;
    // Each switch reads its own key: turning the mouse off leaves sound and touch on.
    QTest::newRow("only mouse off") << QVariantMap{{"/other/MouseEnable", 0}}
                                    << "keep_ratio str_sound str_touchEnable str_speed";
}

void TestMainWindowMenus::initialChecks()
{
    QFETCH(QVariantMap, file);
    QFETCH(QString, checked);
    // Has to come before the constructor, where the window takes its check marks from the file.
    writeSettings(file);
    NorvaltMainWindow w(new FakeMainWindowBackend);
    QStringList got;
    for (const char *key : {"str_fullscreen", "keep_ratio", "str_sound", "str_mouse", "str_touchEnable", "str_speed",
                            "str_high_quality"}) {
        QAction *a = actionNamed(w, key);
        // Reports the missing key by name and ends the test before the null pointer is used.
        QVERIFY2(a, key);
        QVERIFY(a->isCheckable());
        if (a->isChecked())
            got << key;
    }
    QCOMPARE(got.join(' '), checked);
}

void TestMainWindowMenus::togglesStoreTheCheckState_data()
{
    // Pairs the text of an entry with the settings key it must write.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");
    QTest::newRow("sound") << "str_sound"
                           << "/other/sound_enable";
    QTest::newRow("mouse") << "str_mouse"
                           << "/other/MouseEnable";
    QTest::newRow("touch") << "str_touchEnable"
                           << "/other/TouchEnable";
}

void TestMainWindowMenus::togglesStoreTheCheckState()
{
    QFETCH(QString, action);
    QFETCH(QString, key);
    {
        // The block destroys this window before the file is rewritten, so the second half starts
        // with a new window that reads the stored 2.
        NorvaltMainWindow w(new FakeMainWindowBackend);
        QAction *a = actionNamed(w, action);
        QVERIFY(a->isChecked());  // absent reads as on
        // trigger() flips the check mark before the handler runs, so the value stored is the new
        // state: on becomes 0, then 1 again.
        a->trigger();
        QCOMPARE(stored(key).toInt(), 0);
        QVERIFY(!a->isChecked());
        a->trigger();
        QCOMPARE(stored(key).toInt(), 1);
        QVERIFY(a->isChecked());
    }
    // A stored 2 shows "off"; turning it on stores 1, not the inverse of 2.
    writeSettings({{key, 2}});
    NorvaltMainWindow w(new FakeMainWindowBackend);
    QAction *a = actionNamed(w, action);
    QVERIFY(!a->isChecked());
    a->trigger();
    QVERIFY(a->isChecked());
    QCOMPARE(stored(key).toInt(), 1);
}

void TestMainWindowMenus::aspectAndStreamMode()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    QAction *full = actionNamed(w, "str_fullscreen");
    QAction *keep = actionNamed(w, "keep_ratio");
    QAction *speed = actionNamed(w, "str_speed");
    QAction *quality = actionNamed(w, "str_high_quality");
    // Aspect ratio and stream mode each have an exclusive group, so checking one entry unchecks
    // its partner.
    QVERIFY(full->actionGroup() && full->actionGroup() == keep->actionGroup());
    QVERIFY(full->actionGroup()->isExclusive());
    QVERIFY(speed->actionGroup() && speed->actionGroup() == quality->actionGroup());
    QVERIFY(speed->actionGroup()->isExclusive());

    full->trigger();
    // The same numbers as in the rows of initialChecks_data(): 1 for full screen, 0 for
    // keep_ratio.
    QCOMPARE(getAspectRatio(), 1);
    QVERIFY(full->isChecked() && !keep->isChecked());
    keep->trigger();
    QCOMPARE(getAspectRatio(), 0);
    QVERIFY(keep->isChecked() && !full->isChecked());

    quality->trigger();
    QCOMPARE(stored("stream_mode").toInt(), 1);
    QVERIFY(quality->isChecked() && !speed->isChecked());
    speed->trigger();
    QCOMPARE(stored("stream_mode").toInt(), 0);
    QVERIFY(speed->isChecked());
    const QStringList log = m_log->take();
    // Each mode was chosen once since init() emptied the log, so exactly one line of each kind is
    // expected.
    QVERIFY(log.filter("qualityFirst first...").size() == 1);
    QVERIFY(log.filter("speed first...").size() == 1);
}

void TestMainWindowMenus::menusAndTray()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    QCOMPARE(entries(w.optionsMenu()),
             QStringList({"[str_screen_mode]", "-", "[str_display_mode]", "-", "[str_cast_content]", "-",
                          "str_touchEnable", "-", "str_tvMirror"}));
    QCOMPARE(w.optionsMenu()->title(), QStringLiteral("str_options"));
    // Separators count as actions, so the three sub-menus sit at the even indices 0, 2 and 4.
    const QList<QAction *> options = w.optionsMenu()->actions();
    QCOMPARE(entries(options[0]->menu()), QStringList({"str_fullscreen", "-", "keep_ratio"}));
    QCOMPARE(entries(options[2]->menu()), QStringList({"str_speed", "-", "str_high_quality"}));
    QCOMPARE(entries(options[4]->menu()), QStringList({"str_sound", "-", "str_mouse"}));
    QCOMPARE(entries(w.helpMenu()), QStringList({"str_hide", "-", "str_feedback", "-", "str_about"}));
    QCOMPARE(w.helpMenu()->title(), QStringLiteral("str_help"));
    QCOMPARE(entries(w.trayMenu()), QStringList({"str_open", "-", "str_about", "-", "str_exit"}));
    for (QMenu *menu :
         {w.optionsMenu(), options[0]->menu(), options[2]->menu(), options[4]->menu(), w.helpMenu(), w.trayMenu()}) {
        // Masking leaves only the bits of these two flags, so the menu may carry other flags
        // without failing.
        QCOMPARE(menu->windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
        QVERIFY(menu->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(menu->parent(), &w);
        QVERIFY2(!menu->isVisible(), "no menu is shown at construction");
    }
    // The FAQ entry exists but sits in no menu.
    QAction *faq = actionNamed(w, "str_faq");
    QVERIFY(faq);
    // An action added to a menu or a button would list that widget here.
    QVERIFY(faq->associatedWidgets().isEmpty());

    QSystemTrayIcon *tray = w.trayIcon();
    QVERIFY(tray);
    QCOMPARE(tray->toolTip(), QStringLiteral("Vantrose"));
    QCOMPARE(tray->contextMenu(), w.trayMenu());
    QVERIFY(!tray->icon().isNull());
    QVERIFY(tray->isVisible());

    // hide / open / exit act on the window and the event loop.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // What hiding does depends on the desktop: with a tray the window disappears, without one it
    // must stay reachable.
    actionNamed(w, "str_hide")->trigger();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QVERIFY(w.isHidden());
    } else {
        // Nothing could bring a hidden window back: it is minimised instead.
        QVERIFY(!w.isHidden());
        // The window manager reports the new state later, so it is waited for instead of checked
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), 10000);
    }
    actionNamed(w, "str_open")->trigger();
    QVERIFY(!w.isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), 10000);
    // Queued so that it fires once exec() is running; an exit requested before the loop starts
    // would have no effect.
    QTimer::singleShot(0, actionNamed(w, "str_exit"), &QAction::trigger);
    QTimer guard;
    guard.setSingleShot(true);
    // Ends the loop if str_exit does not. The test then fails with 99 instead of 0 after 20
    // seconds and does not hang.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestMainWindowMenus::menuOpensCentredUnderItsButton()
{
    Connected c;
    c.w.show();
    c.w.moveToCenter();
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    QVERIFY(c.w.form()->btn_menu->isVisible());
    const struct
    {
        QPushButton *button;
        QMenu *menu;
    } cases[] = {{c.w.form()->btn_menu, c.w.optionsMenu()}, {c.w.form()->btn_question, c.w.helpMenu()}};
    for (const auto &k : cases) {
        const QSize hint = k.menu->sizeHint();
        // The widths are halved separately with integer division: a button 41 wide and a menu 201
        // wide give x = 20 - 100 = -80, left of the button's edge. The gap below is scaled: a
        // height of 40 at scale 1.5 gives y = 40 + 18 = 58.
        const QPoint expected = k.button->mapToGlobal(
            QPoint(k.button->width() / 2 - hint.width() / 2, int(k.button->height() + 12 * c.w.scale())));
        QCOMPARE(c.w.menuPosition(k.button, k.menu), expected);
        k.button->click();
        QTRY_VERIFY(k.menu->isVisible());
        QCOMPARE(k.menu->pos(), expected);
        QCOMPARE(k.menu->width(), hint.width());
        // Closed so that the next button is clicked with no popup open.
        k.menu->hide();
    }
}

void TestMainWindowMenus::trayActivation()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    // Calls the slot by name, as the tray icon's signal would, without needing a real tray. The
    // call runs at once in the same thread, so its effect can be checked on the next line. The
    // steps below show the rule: Trigger toggles, DoubleClick shows, Context changes nothing.
    const auto activate = [&](QSystemTrayIcon::ActivationReason r) {
        QVERIFY(QMetaObject::invokeMethod(&w, "systemTrayIconActivated", Q_ARG(QSystemTrayIcon::ActivationReason, r)));
    };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    activate(QSystemTrayIcon::DoubleClick);
    QVERIFY(!w.isHidden());
    activate(QSystemTrayIcon::Context);
    QVERIFY(!w.isHidden());
    activate(QSystemTrayIcon::Trigger);
    QVERIFY(w.isHidden());
    activate(QSystemTrayIcon::Context);
    QVERIFY(w.isHidden());
    activate(QSystemTrayIcon::Trigger);
    QVERIFY(!w.isHidden());
    QVERIFY(!w.isMinimized());
    w.hide();
    activate(QSystemTrayIcon::DoubleClick);
    QVERIFY(!w.isHidden());
    // A minimised window is not hidden: a click hides it.
    w.showMinimized();
    activate(QSystemTrayIcon::Trigger);
    QVERIFY(w.isHidden());
    activate(QSystemTrayIcon::Trigger);
    QVERIFY(!w.isHidden());
    QTRY_VERIFY(!w.isMinimized());
}

void TestMainWindowMenus::gestureOpensTheDataFolder()
{
    ManualClock clock;
    NorvaltMainWindow w(new FakeMainWindowBackend);
    // Replaces real time, so the gaps between presses are exact however slow the machine is.
    w.setClock(clock);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QUrl folder = QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    clock.set(50000);
    const auto press = [&](Qt::MouseButton button) {
        QTest::mousePress(&w, button, Qt::NoModifier, QPoint(30, 30));
        QTest::mouseRelease(&w, button, Qt::NoModifier, QPoint(30, 30));
    };
    // Nine presses 450 ms apart, from 50000 to 53600, open nothing. The tenth at 54050 does, which
    // also shows that a gap of 450 ms keeps a series going.
    for (int i = 0; i < 9; ++i) {
        press(i % 2 ? Qt::RightButton : Qt::LeftButton);  // any button counts
        clock.advance(450);
    }
    QVERIFY(m_urls.urls.isEmpty());
    press(Qt::LeftButton);
    QCOMPARE(m_urls.urls, QList<QUrl>{folder});
    // writableLocation() only names the folder and does not create it, so its existence is checked
    // separately.
    QVERIFY(QFileInfo(folder.toLocalFile()).isDir());

    // After a pause, ten quick presses are not enough; the eleventh opens it.
    m_urls.urls.clear();
    clock.advance(5000);
    for (int i = 0; i < 10; ++i) {
        press(Qt::LeftButton);
        clock.advance(100);
    }
    QVERIFY(m_urls.urls.isEmpty());
    press(Qt::LeftButton);
    QCOMPARE(m_urls.urls, QList<QUrl>{folder});

    // A press 500 ms after the previous one starts over: seven, then a new series of eleven.
    m_urls.urls.clear();
    clock.advance(5000);
    // Presses 0 to 6 form the first series, then the 500 ms gap ends it. Presses 7 to 16 are ten
    // of the new series, so nothing opens until the eleventh below. Had the gap not counted, the
    // folder would have opened within this loop.
    for (int i = 0; i < 17; ++i) {
        press(Qt::LeftButton);
        clock.advance(i == 6 ? 500 : 100);
    }
    QVERIFY(m_urls.urls.isEmpty());
    press(Qt::LeftButton);
    QCOMPARE(m_urls.urls, QList<QUrl>{folder});
}

void TestMainWindowMenus::dragWithTheLeftButton()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    w.show();
    w.move(200, 150);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The window manager may apply the move late, and all later positions are measured from this
    // one.
    QTRY_COMPARE(w.pos(), QPoint(200, 150));
    const QPoint start = w.pos();
    const QPoint grab = w.mapToGlobal(QPoint(60, 40));
    sendMouse(&w, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&w, QEvent::MouseMove, grab + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), start + QPoint(40, 30));
    // The offset counts from the point of the press, not from the last move: the window ends at
    // start + (-25, 10), not at start + (15, 40).
    sendMouse(&w, QEvent::MouseMove, grab + QPoint(-25, 10), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), start + QPoint(-25, 10));
    // Moving without the button held does not drag.
    sendMouse(&w, QEvent::MouseMove, grab + QPoint(300, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(w.pos(), start + QPoint(-25, 10));
    sendMouse(&w, QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
    // The left button is reported as held, but the release before it has ended the drag, so a new
    // press is needed.
    sendMouse(&w, QEvent::MouseMove, grab + QPoint(100, 100), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(w.pos(), start + QPoint(-25, 10));
    // The right button never drags.
    const QPoint now = w.pos();
    // Taken anew because the drag has moved the window since the first grab point was computed.
    const QPoint g2 = w.mapToGlobal(QPoint(60, 40));
    sendMouse(&w, QEvent::MouseButtonPress, g2, Qt::RightButton, Qt::RightButton);
    sendMouse(&w, QEvent::MouseMove, g2 + QPoint(50, 50), Qt::NoButton, Qt::RightButton);
    QCOMPARE(w.pos(), now);
}

void TestMainWindowMenus::tvMirrorPerPage()
{
    {
        // Searching, nothing connected: nothing happens.
        auto *fake = new FakeMainWindowBackend;
        NorvaltMainWindow w(fake);
        // Discards what the constructor asked of the backend.
        fake->take();
        actionNamed(w, "str_tvMirror")->trigger();
        // Filters for the preview calls, so other backend calls made meanwhile do not matter.
        QCOMPARE(FakeMainWindowBackend::only(fake->take(), {"startPreview", "stopPreview"}), QStringList());
        QVERIFY(!w.previewConfirm());
    }
    Connected c;
    QAction *mirror = actionNamed(c.w, "str_tvMirror");
    // On the connected page the entry toggles at once, without asking: the first trigger starts
    // the preview, the second stops it.
    mirror->trigger();
    QCOMPARE(c.fake->take(), QStringList{"startPreview 10.213.0.2"});
    mirror->trigger();
    QCOMPARE(c.fake->take(), QStringList{"stopPreview"});

    c.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    c.w.form()->btn_start_cast->click();
    QCOMPARE(c.w.form()->stackedWidget->currentWidget(), c.w.form()->page_cast);
    // Removes the calls of the cast start, so the empty list below proves that asking for
    // confirmation alone calls nothing.
    c.fake->take();
    mirror->trigger();
    PreviewConfirmDialog *confirm = c.w.previewConfirm();
    QVERIFY(confirm);
    QVERIFY(confirm->isVisible());
    QCOMPARE(confirm->parent(), nullptr);
    QCOMPARE(c.fake->take(), QStringList());
    // A second trigger while the question is open keeps the same dialog and does not stack
    // another.
    mirror->trigger();
    QCOMPARE(c.w.previewConfirm(), confirm);

    // Confirmed: the cast ends, the preview starts, and a second later the window hides.
    emit confirm->btnOKClickedSingal();
    QCOMPARE(c.w.form()->stackedWidget->currentWidget(), c.w.form()->page_connect_success);
    const QStringList calls = c.fake->take();
    QVERIFY2(calls.contains("stopMirror") && calls.contains("startPreview 10.213.0.2"), qPrintable(calls.join(", ")));
    // The cast must have been told to stop before the preview is started.
    QVERIFY(calls.indexOf("stopMirror") < calls.indexOf("startPreview 10.213.0.2"));
    // The hiding is delayed by about a second; the long limit only allows for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(c.w.isHidden(), 20000);

    // Confirmed while a preview runs: only the preview stops.
    c.fake->previewing = true;
    emit confirm->btnOKClickedSingal();
    QCOMPARE(c.fake->take(), QStringList{"stopPreview"});
}

// The confirmation is open when the connection ends: it goes, and a late OK starts nothing.
void TestMainWindowMenus::previewConfirmAfterDisconnect()
{
    Connected c;
    c.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    c.w.form()->btn_start_cast->click();
    actionNamed(c.w, "str_tvMirror")->trigger();
    // Kept across the disconnect: the dialog is hidden then, not deleted, so its OK signal can
    // still arrive late.
    PreviewConfirmDialog *confirm = c.w.previewConfirm();
    QVERIFY(confirm && confirm->isVisible());
    c.w.form()->btn_disconnect->click();
    QVERIFY(!confirm->isVisible());
    // Disconnecting makes backend calls of its own; they are dropped so that only those of the
    // late OK are checked.
    c.fake->take();
    emit confirm->btnOKClickedSingal();
    QCOMPARE(FakeMainWindowBackend::only(c.fake->take(), {"startPreview", "stopPreview", "stopMirror"}), QStringList());
    QCOMPARE(c.w.form()->stackedWidget->currentWidget(), c.w.form()->page_device_list);
    QVERIFY(c.w.isVisible());
}

void TestMainWindowMenus::previewStoppingInItsFirstSecondKeepsTheWindow()
{
    Connected c;
    c.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    c.w.form()->btn_start_cast->click();
    actionNamed(c.w, "str_tvMirror")->trigger();
    m_log->take();
    emit c.w.previewConfirm()->btnOKClickedSingal();
    QVERIFY(c.fake->previewing);
    // The preview ends at once (receiver gone); it has shown the window again.
    c.fake->previewing = false;
    QStringList log;
    // The condition is evaluated repeatedly and take() empties the capture, so the lines are
    // gathered in log. Waiting for this message proves that the delayed check has run; testing for
    // a visible window earlier would pass before anything could hide it.
    QTRY_VERIFY_WITH_TIMEOUT(!(log += m_log->take()).filter("the preview stopped within its first second").isEmpty(),
                             20000);
    QVERIFY(!c.w.isHidden());
}

void TestMainWindowMenus::helpOpensACopyInTheCache()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    // A document of the user's with the same name as the help file; opening the help must not
    // overwrite it.
    const QString users = documents + "/faq.pdf";
    {
        QFile mine(users);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own notes");
    }
    QFile resource(":/res/res/faq.pdf");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray pdf = resource.readAll();

    NorvaltMainWindow w(new FakeMainWindowBackend);
    // The second round finds the copy from the first already in place and must still open a
    // complete one.
    for (int round = 0; round < 2; ++round) {
        m_urls.urls.clear();
        QVERIFY(QMetaObject::invokeMethod(&w, "showHelp"));
        QCOMPARE(m_urls.urls.size(), 1);
        const QString opened = m_urls.urls[0].toLocalFile();
        QVERIFY2(opened.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)),
                 qPrintable(opened));
        QFile copy(opened);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), pdf);
        // A file copied out of Qt's resources can come out read-only, which would get in the way
        // of replacing it later.
        QVERIFY(copy.permissions() & QFileDevice::WriteUser);
    }
    QFile mine(users);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("the user's own notes"));
    QVERIFY(m_log->take().filter("showHelp").size() == 2);
}

void TestMainWindowMenus::aboutIsMadeOnce()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    // The dialog is created on first use, not with the window.
    QVERIFY(!w.aboutDialog());
    actionNamed(w, "str_about")->trigger();
    AboutDialog *about = w.aboutDialog();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->parent(), nullptr);
    QVERIFY(!about->isModal());
    about->hide();
    actionNamed(w, "str_about")->trigger();
    // Hiding keeps the object, so the second trigger shows the same dialog again.
    QCOMPARE(w.aboutDialog(), about);
    QVERIFY(about->isVisible());
}

void TestMainWindowMenus::feedbackPage()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    QAction *feedback = actionNamed(w, "str_feedback");
    // init() has removed the settings file, so no page is configured yet.
    feedback->trigger();
    QVERIFY2(m_urls.urls.isEmpty(), "nothing is opened without a configured page");
    QVERIFY(!m_log->take().filter("customer-service page is not set up").isEmpty());

    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.setValue("/url/service_host", "service.example.net");
    s.setValue("/url/service_key", "00112233445566778899aabbccddeeff");
    // s stays open, so the keys are written out explicitly before the window looks for them.
    s.sync();
    // The window was constructed before the keys existed, so the address has to be read at each
    // trigger and not once at the start.
    feedback->trigger();
    QCOMPARE(m_urls.urls,
             QList<QUrl>{QUrl("https://service.example.net/client?k=00112233445566778899aabbccddeeff&wp=1")});
}

void TestMainWindowMenus::pickerButton()
{
    Connected c;
    c.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    ApplistWidgetV2 *picker = c.w.appList();
    QVERIFY(picker);
    QCOMPARE(picker->parent(), &c.w);
    QVERIFY(!picker->isVisible());
    QVERIFY2(!c.w.form()->widget_select_app->isVisible(), "the picker's row is not offered");
    // The picker's rows joined the content group with the ids from 0 on.
    QCOMPARE(c.w.contentGroup()->buttons().size(), picker->listView()->windowCount() + 2);

    QPushButton *button = c.w.form()->btn_app_select;
    QVERIFY(button->isCheckable());
    // click() works on an enabled button even when it is not visible, so the picker can be tested
    // although its row is not offered.
    button->click();
    QVERIFY(button->isChecked());
    QVERIFY(picker->isVisible());
    // The picker is a child of the window, so this is relative to the window. At scale 1.5 it is
    // (825, 411).
    QCOMPARE(picker->pos(), QPoint(int(550 * c.w.scale()), int(274 * c.w.scale())));
    button->click();
    QVERIFY(!picker->isVisible());
    button->click();
    // Besides hiding the picker it must uncheck the button; a button left checked would need an
    // extra click before the picker opened again.
    QVERIFY(QMetaObject::invokeMethod(&c.w, "hideAppListDialog"));
    QVERIFY(!button->isChecked());
    QVERIFY(!picker->isVisible());

    // A cast start hides the picker too.
    button->click();
    c.w.form()->btn_start_cast->click();
    QVERIFY(!picker->isVisible());
}

void TestMainWindowMenus::menusInEveryLanguage_data()
{
    QTest::addColumn<QString>("language");
    // Each name is also the base name of a .qm resource that must load, so a missing translation
    // fails its row.
    for (const char *l : {"en", "de", "es", "fr", "id", "it", "th", "zh"})
        QTest::newRow(l) << QString::fromLatin1(l);
}

void TestMainWindowMenus::menusInEveryLanguage()
{
    QFETCH(QString, language);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/res/res/%1.qm").arg(language)));
    // Installed before the window is built, so its texts are looked up in this language from the
    // start.
    QCoreApplication::installTranslator(&translator);
    // The style sheet affects the menu widths measured below. If it cannot be opened, the row runs
    // unstyled.
    QFile css(QStringLiteral(":/res/res/blue.css"));
    if (css.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));

    Connected c;
    c.w.show();
    // Moved only once the window manager has placed it: a move made while the window is being
    // mapped can leave Qt with the manager's first position instead of the final one.
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    c.w.moveToCenter();
    QTest::qWait(300);
    // Collected and compared at the end, so one run lists all the untranslated or oversized
    // entries of a language.
    QStringList problems;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // This also reaches the sub-menus and the tray menu, since they are all children of the
    // window.
    for (QMenu *menu : c.w.findChildren<QMenu *>()) {
        if (menu->title().startsWith("str_"))
            problems << "menu title " + menu->title();
        for (QAction *a : menu->actions()) {
            // An untranslated text shows its key. keep_ratio lacks the usual prefix, so it is
            // compared in full.
            if (!a->isSeparator() && (a->text().startsWith("str_") || a->text() == "keep_ratio"))
                problems << "entry " + a->text();
        }
        // A menu may take up to a quarter of the screen: with a width of 1920, 480 passes and 481
        // is reported.
        if (menu->sizeHint().width() > screen.width() / 4)
            problems << QStringLiteral("menu %1 is %2 wide").arg(menu->title()).arg(menu->sizeHint().width());
    }
    if (c.w.trayIcon()->toolTip() == "Vantrose")
        problems << "tray tool-tip untranslated";
    QCOMPARE(problems, QStringList());

    // Without this variable no picture is saved, but the menus are still opened and checked.
    const QString dir = qEnvironmentVariable("NORVALT_SCREENSHOT_DIR");
    const auto snap = [&](const QString &what) {
        QTest::qWait(250);
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        // Grabs the whole screen, because open menus are windows of their own and would be missing
        // from a grab of the main window. An example name is 1920x1080-de-menu-options.png.
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("%1/%2x%3-%4-menu-%5.png")
                                                                 .arg(dir)
                                                                 .arg(screen.width())
                                                                 .arg(screen.height())
                                                                 .arg(language, what));
    };
    QMenu *options = c.w.optionsMenu();
    c.w.form()->btn_menu->click();
    QTRY_VERIFY(options->isVisible());
    snap("options");
    // The indices skip the separators and become the picture names options-1, options-2 and
    // options-3.
    for (int i : {0, 2, 4}) {
        QAction *sub = options->actions()[i];
        options->setActiveAction(sub);
        // Opened by hand at the top right corner of its entry, with no mouse movement or hover
        // delay involved.
        sub->menu()->popup(options->mapToGlobal(options->actionGeometry(sub).topRight()));
        QTRY_VERIFY(sub->menu()->isVisible());
        snap(QStringLiteral("options-%1").arg(i / 2 + 1));
        sub->menu()->hide();
    }
    options->hide();
    c.w.form()->btn_question->click();
    QTRY_VERIFY(c.w.helpMenu()->isVisible());
    snap("help");
    c.w.helpMenu()->hide();
    // Placed 20 pixels from the lower right corner: on 1920 by 1080 a menu of 160 by 120 opens at
    // (1740, 940).
    c.w.trayMenu()->popup(QPoint(screen.width() - c.w.trayMenu()->sizeHint().width() - 20,
                                 screen.height() - c.w.trayMenu()->sizeHint().height() - 20));
    QTRY_VERIFY(c.w.trayMenu()->isVisible());
    snap("tray");
    c.w.trayMenu()->hide();
    // The window picker as it opens from its (hidden) button.
    c.w.form()->btn_app_select->click();
    QVERIFY(c.w.appList()->isVisible());
    snap("picker");
    c.w.form()->btn_app_select->click();
    // Translator and style sheet apply to the whole application, so both are taken back before the
    // next row.
    QCoreApplication::removeTranslator(&translator);
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
