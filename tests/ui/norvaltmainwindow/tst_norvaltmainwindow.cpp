/*
 * Drives the main window through searching, connecting, casting, stopping and disconnecting, and
 * checks the page shown and the exact order of backend calls. The tests play the backend by
 * emitting devicesFound, managerStatus and castState on a fake, which records the calls the window
 * makes; take() hands over that record and empties it, so each check sees only what happened since
 * the last one. The extended-screen setting and the fake monitor layout are shared by the whole
 * process and are reset around each test. Time between restarts comes from a clock that the test
 * moves by hand.
 */
#include "ui/applistwidgetv2.h"
#include "tests/ui/support/fakemainwindowbackend.h"
#include "ui/norvaltmainwindow.h"
#include "ui/devicelistrules.h"
#include "ui/quorixdevicelistview.h"
#include "foundation/settings.h"
#include "ui_norvaltmainwindow.h"

#include "platform/screen.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"

#include <QAction>
#include <QButtonGroup>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

namespace {

// Each pair is a name, read as UTF-8, and an address; the flags are "0" for all of them.
DeviceInfoList batch(std::initializer_list<std::pair<const char *, const char *>> list)
{
    DeviceInfoList out;
    for (const auto &p : list) {
        DeviceInfo d;
        d.name = QString::fromUtf8(p.first);
        d.ip = QString::fromLatin1(p.second);
        d.flags = QStringLiteral("0");
        out << d;
    }
    return out;
}

// Comparing object names instead of pointers makes a failed check print which page was shown.
QString pageName(NorvaltMainWindow &w)
{
    return w.form()->stackedWidget->currentWidget()->objectName();
}

// A window connected to a receiver, on page_connect_success, with the calls taken; its clock
// moves only when the test moves it.
struct Connected
{
    // Declared before the window, so it is destroyed after it: the window keeps using this very
    // clock, as later calls of set() take effect on it.
    ManualClock clock{100000};
    // Has to stand before w, because members are initialised in the order of their declaration and
    // w is given this pointer.
    FakeMainWindowBackend *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w{fake};
    Connected()
    {
        w.setClock(clock);
        // The order matters: the receiver has to be listed, then chosen, and only then do the
        // codes 1 (connecting) and 3 (connected) lead to the connected page.
        emit fake->devicesFound(batch({{"Living room", "10.213.0.2"}}));
        emit w.form()->listWidget->connect_device_signal("10.213.0.2", false, "Living room");
        emit fake->managerStatus(1);
        emit fake->managerStatus(3);
        // Drops the calls made so far, so that a test sees only those it causes itself.
        fake->take();
    }
};

}  // namespace

class TestNorvaltMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formObjectsAndPages();
    void formPicturesExist();
    void constructionOrder();
    void framelessTranslucent();
    void centredPosition_data();
    void centredPosition();
    void moveToCenterAddsThePrimaryScreenOrigin();
    void closeButtonEndsTheEventLoop();
    void closingWithoutTrayMinimises_data();
    void closingWithoutTrayMinimises();
    void searchShowsListOrNothingFound();
    void connectCastStopDisconnect();
    void fontsScaleWithThePrimaryScreen();
    void receiverNameShownAsText();
    void connectedHidesThePicker();
    void chainedCodesAreLogged();
    void secondConnectMakesNoSecondManager();
    void connectedReceiverKeepsItsRow();
    void stopKeepsKeepAliveForRemoteStart();
    void connectionLostWhileCasting();
    void sourceChangedShowsTip();
    void lateManagerCodesAfterDisconnect();
    void vanishedWindowOnlyToasts();
    void extendedScreenFailureFallsBack();
    void leavingExtendedScreenStopsCastAndDestroysMonitor();
    void restartsAreSpacedByATimer();
    void destructionStopsEverything();

private:
    // Installed once for the whole run. Lines pile up across tests until someone takes them, so a
    // test must empty the log before it relies on it.
    LogCapture *m_log = nullptr;
};

void TestNorvaltMainWindow::initTestCase()
{
    m_log = installLogCapture();
}

void TestNorvaltMainWindow::init()
{
    // Tests that select the extended screen can leave the setting at 1, which would change what a
    // later test's window does.
    setExtendScreenEnable(0);
}

void TestNorvaltMainWindow::cleanup()
{
    // Runs even after a failed check, so a made-up monitor layout never reaches the next test.
    platform::clearFakeMonitorLayout();
}

void TestNorvaltMainWindow::formObjectsAndPages()
{
    // The form is set up on a plain window, which shows what the form itself sets before the
    // constructor of the real window changes the page and hides parts.
    QMainWindow bare;
    Ui::NorvaltMainWindow form;
    form.setupUi(&bare);
    QCOMPARE(bare.objectName(), QStringLiteral("NorvaltMainWindow"));
    QCOMPARE(bare.size(), QSize(950, 574));
    QCOMPARE(bare.centralWidget(), form.centralwidget);
    // Right after the form the connected page is current.
    QCOMPARE(form.stackedWidget->currentIndex(), 2);
    QCOMPARE(form.stackedWidget->currentWidget(), form.page_connect_success);
    // The order is the index order in the stacked widget; page_connect_success at index 2 is the
    // one current at first.
    const QStringList pages{"page_loading", "page_unfind_devices", "page_connect_success", "page_cast",
                            "page_device_list"};
    QCOMPARE(form.stackedWidget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(form.stackedWidget->widget(i)->objectName(), pages.at(i));

    QVERIFY(qobject_cast<QuorixDeviceListView *>(form.listWidget));
    QCOMPARE(form.widget_rotate->metaObject()->className(), "Rotate_Widget");
    // The names are looked up as strings at run time, and a missing one is printed as the failure
    // message.
    for (const char *name : {"widget_shadow",
                             "widget_16",
                             "widget_main",
                             "widget_title_hs",
                             "widget_line",
                             "widget_body",
                             "label_logo",
                             "label_loading",
                             "label_unfind_device",
                             "btn_refresh_2",
                             "label_select_cast",
                             "widget_screen_select",
                             "btn_screen_select",
                             "widget_cast_extend",
                             "btn_expansion_screen_select",
                             "widget_select_app",
                             "btn_app_select",
                             "label_connect_success",
                             "btn_start_cast",
                             "btn_disconnect",
                             "label_had_cast_tip",
                             "btn_dis_cast",
                             "label_devices_scan",
                             "btn_refresh",
                             "btn_menu",
                             "btn_question",
                             "btn_close",
                             "label_exend_screen_select",
                             "label_app_select",
                             "label_screen_select"})
        QVERIFY2(bare.findChild<QWidget *>(QString::fromLatin1(name)), name);

    // Picture buttons carry no text; the others carry their keys.
    for (QPushButton *b : {form.btn_menu, form.btn_question, form.btn_close, form.btn_screen_select,
                           form.btn_expansion_screen_select, form.btn_app_select})
        QVERIFY(b->text().isEmpty());
    // No translator is installed in this program, so a translated text shows its bare key.
    QCOMPARE(form.btn_start_cast->text(), QStringLiteral("str_start_cast"));
    QCOMPARE(form.label_logo->text(), QStringLiteral("Screen Share"));
    QVERIFY(form.btn_screen_select->isCheckable() && form.btn_screen_select->isChecked());
    QVERIFY(form.btn_expansion_screen_select->isChecked());
    QVERIFY(form.btn_app_select->isCheckable() && !form.btn_app_select->isChecked());
    // The title buttons are stacked close, question, menu (menu on top).
    const QObjectList title = form.widget_title_hs->children();
    QVERIFY(title.indexOf(form.widget_menu) > title.indexOf(form.widget_question));
    QVERIFY(title.indexOf(form.widget_question) > title.indexOf(form.widget_close));
}

// Every picture a style sheet of the form names is in the program's resources, spelled as there.
void TestNorvaltMainWindow::formPicturesExist()
{
    QMainWindow bare;
    Ui::NorvaltMainWindow form;
    form.setupUi(&bare);
    QList<QWidget *> widgets = bare.findChildren<QWidget *>();
    // findChildren() leaves out the window itself, whose own style sheet may name pictures too.
    widgets << &bare;
    int urls = 0;
    // Captures what stands between "url(" and the next closing bracket.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    for (QWidget *widget : widgets) {
        auto it = url.globalMatch(widget->styleSheet());
        while (it.hasNext()) {
            const QString path = it.next().captured(1).trimmed();
            QVERIFY2(path.startsWith(":/"), qPrintable(path));
            QVERIFY2(QFile::exists(path), qPrintable(widget->objectName() + ": " + path));
            ++urls;
        }
    }
    // The exact count shows that the loop did find pictures. A picture used by two widgets counts
    // twice, and the number has to follow each change of the form's style sheets.
    QCOMPARE(urls, 18);
}

void TestNorvaltMainWindow::constructionOrder()
{
    // Set to 1 beforehand, so that the 0 checked below proves that the constructor resets it.
    setExtendScreenEnable(1);
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    // The list is compared as a whole: an additional call, a missing one or another order fails.
    QCOMPARE(fake->calls, (QStringList{"start", "checkForUpdate", "checkDisplayDriver"}));
    QCOMPARE(getExtendScreenEnable(), 0);
    QCOMPARE(pageName(w), QStringLiteral("page_loading"));
    QCOMPARE(w.form()->label_loading->text(), QStringLiteral("finde devices"));
    QVERIFY(w.isSearching());
    QVERIFY(w.searchTimer()->isActive());
    QCOMPARE(w.searchTimer()->interval(), 5000);
    QVERIFY(w.form()->btn_menu->isHidden());
    QVERIFY(w.form()->widget_select_app->isHidden());
    QCOMPARE(w.windowTitle(), QStringLiteral("Kestrelink"));
}

void TestNorvaltMainWindow::framelessTranslucent()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    // The mask leaves just these three flags: 0x800 frameless, 0x2000 system menu and 0x4000
    // minimise button add up to 0x6800, so all three must be set.
    QCOMPARE(int(w.windowFlags() & (Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)),
             0x6800);
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!w.parent());
    QCOMPARE(w.size(), QSize(950, 574));
    QCOMPARE(w.panelOffset(), 350);
}

void TestNorvaltMainWindow::centredPosition_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("pos");
    // The panel offset is added to the free width before halving: (350 + 1920 - 950) / 2 = 660.
    // The height has no offset: (1080 - 574) / 2 = 253.
    QTest::newRow("full HD") << QSize(1920, 1080) << QPoint(660, 253);
    QTest::newRow("odd sizes round down") << QSize(1367, 769) << QPoint(383, 97);
    // A window higher than the screen gets a negative top, (500 - 574) / 2 = -37, so it sticks out
    // equally above and below.
    QTest::newRow("screen smaller than window") << QSize(800, 500) << QPoint(100, -37);
}

void TestNorvaltMainWindow::centredPosition()
{
    QFETCH(QSize, screen);
    QFETCH(QPoint, pos);
    QCOMPARE(NorvaltMainWindow::centredPosition(screen, QSize(950, 574), 350), pos);
}

void TestNorvaltMainWindow::moveToCenterAddsThePrimaryScreenOrigin()
{
    // The layout must be in place before the window is built, as the constructor already scales
    // for the primary screen. That screen is the second entry and starts at x = 1280, so taking
    // the first screen or forgetting the origin would show.
    platform::setFakeMonitorLayout({{QStringLiteral("LEFT"), QRect(0, 0, 1280, 1024), false},
                                    {QStringLiteral("MAIN"), QRect(1280, 0, 2560, 1440), true}});
    NorvaltMainWindow w(new FakeMainWindowBackend);
    // Scaled for the 2560-pixel screen: 1266 x 765, panel offset 466.
    QCOMPARE(w.size(), QSize(1266, 765));
    QCOMPARE(w.panelOffset(), 466);
    w.moveToCenter();
    // This is 1280 + 880 = 2160 across and 337 down, the half pixel being cut off.
    QCOMPARE(w.pos(), QPoint(1280 + (466 + 2560 - 1266) / 2, (1440 - 765) / 2));
}

void TestNorvaltMainWindow::closeButtonEndsTheEventLoop()
{
    NorvaltMainWindow w(new FakeMainWindowBackend);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A zero timer fires only once the event loop runs, so the click happens inside exec().
    QTimer::singleShot(0, [&] { w.form()->btn_close->click(); });
    // If the button fails to end the loop, this one does after 20 seconds, and the 99 makes the
    // check below fail instead of hanging.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestNorvaltMainWindow::closingWithoutTrayMinimises_data()
{
    QTest::addColumn<bool>("helpMenuHide");
    QTest::newRow("closed") << false;
    QTest::newRow("the help menu's Hide") << true;
}

void TestNorvaltMainWindow::closingWithoutTrayMinimises()
{
    QFETCH(bool, helpMenuHide);
    // With a tray the window may hide, because the icon can bring it back; this test covers only
    // displays without one.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        QSKIP("this display has a system tray");
    NorvaltMainWindow w(new FakeMainWindowBackend);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (helpMenuHide) {
        QAction *hide = nullptr;
        // The action is found by its key, which is also its text as long as no translator is
        // installed.
        for (QAction *a : w.findChildren<QAction *>())
            if (a->text() == QLatin1String("str_hide"))
                hide = a;
        QVERIFY(hide);
        hide->trigger();
    } else {
        w.close();
    }
    // A close that went through would hide the window, so it has to be refused and turned into
    // minimising.
    QVERIFY(!w.isHidden());
    // The window system may apply the minimised state later, hence the retry.
    QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), 10000);
}

void TestNorvaltMainWindow::searchShowsListOrNothingFound()
{
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    // First batch: the list.
    emit fake->devicesFound(batch({{"Living room", "10.213.0.2"}, {"Office", "10.213.0.3"}}));
    QCOMPARE(pageName(w), QStringLiteral("page_device_list"));
    QVERIFY(!w.isSearching());
    QCOMPARE(w.form()->listWidget->count(), 2);
    // Batches while not searching only merge.
    emit fake->devicesFound(batch({{"Kitchen", "10.213.0.4"}}));
    QCOMPARE(w.form()->listWidget->count(), 3);

    // Re-scan: list cleared, searching again; the time-out shows "nothing found".
    w.form()->btn_refresh->click();
    QCOMPARE(w.form()->listWidget->count(), 0);
    QCOMPARE(pageName(w), QStringLiteral("page_loading"));
    QVERIFY(w.isSearching());
    QVERIFY(w.searchTimer()->isActive());
    // The real search timer of 5 seconds runs out here; the limit of 15 seconds leaves room for a
    // slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(pageName(w), QStringLiteral("page_unfind_devices"), 15000);
    QVERIFY(!w.searchTimer()->isActive());
    // The time-out changes the page and stops the timer but does not end the search, which is why
    // the next batch can still switch to the list.
    QVERIFY(w.isSearching());
    // A batch after the time-out still brings the list.
    emit fake->devicesFound(batch({{"Office", "10.213.0.3"}}));
    QCOMPARE(pageName(w), QStringLiteral("page_device_list"));
    // One row, not four: the re-scan has cleared the earlier receivers.
    QCOMPARE(w.form()->listWidget->count(), 1);
    // The re-scan button of the not-found page does the same as the list's.
    w.form()->btn_refresh_2->click();
    QCOMPARE(pageName(w), QStringLiteral("page_loading"));
    QCOMPARE(w.form()->listWidget->count(), 0);
}

void TestNorvaltMainWindow::connectCastStopDisconnect()
{
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    emit fake->devicesFound(batch({{"Living room", "10.213.0.2"}}));
    // Discards the calls of the constructor.
    fake->take();

    emit w.form()->listWidget->connect_device_signal("10.213.0.2", false, "Living room");
    QCOMPARE(fake->take(), QStringList{"createManager 10.213.0.2"});
    emit fake->managerStatus(1);
    QCOMPARE(pageName(w), QStringLiteral("page_loading"));
    QCOMPARE(w.form()->label_loading->text(), QStringLiteral("connect_toLiving room"));

    emit fake->managerStatus(3);
    QCOMPARE(pageName(w), QStringLiteral("page_connect_success"));
    QVERIFY(!w.form()->btn_menu->isHidden());
    QCOMPARE(fake->take(), (QStringList{"setHwnd 1a5", "initValue 10.213.0.2"}));
    QVERIFY(w.form()->btn_screen_select->isChecked());
    // The ids tell the choices apart: castWindowSelect takes -3 for the main screen, as a later
    // test does directly.
    QCOMPARE(w.contentGroup()->id(w.form()->btn_screen_select), -3);
    QCOMPARE(w.contentGroup()->id(w.form()->btn_expansion_screen_select), -4);
    QVERIFY(!w.form()->widget_cast_extend->isHidden());

    w.form()->btn_start_cast->click();
    // The receiver's values are set again before the mirror starts, although the connection has
    // already set them.
    QCOMPARE(fake->take(), (QStringList{"initValue 10.213.0.2", "startMirror"}));
    QCOMPARE(pageName(w), QStringLiteral("page_cast"));
    QCOMPARE(w.form()->label_had_cast_tip->text(), QStringLiteral("have_cast_deviceLiving room"));

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // State 0 from a running cast minimises the window; stopping the cast further down brings it
    // back.
    emit fake->castState(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), 10000);

    w.form()->btn_dis_cast->click();
    QCOMPARE(pageName(w), QStringLiteral("page_connect_success"));
    // initValue comes after stopMirror, so the connection stays alive when only the cast ends.
    QCOMPARE(fake->take(), (QStringList{"stopMirror", "initValue 10.213.0.2"}));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), 10000);

    w.form()->btn_disconnect->click();
    QCOMPARE(pageName(w), QStringLiteral("page_device_list"));
    // Disconnecting runs the full teardown, although the mirror is already stopped and no virtual
    // monitor was made here.
    QCOMPARE(fake->take(), (QStringList{"stopManager", "stopMirror", "destroyVirtualMonitor"}));
    QVERIFY(w.form()->btn_menu->isHidden());
    QVERIFY(!fake->haveManager());
}

// The form's texts grow with a primary screen larger than 1920 pixels; weight and family stay.
void TestNorvaltMainWindow::fontsScaleWithThePrimaryScreen()
{
    platform::setFakeMonitorLayout({{QStringLiteral("MAIN"), QRect(0, 0, 2560, 1440), true}});
    // A form without the real window around it keeps the original fonts, which gives the family to
    // compare with.
    QMainWindow bare;
    Ui::NorvaltMainWindow form;
    form.setupUi(&bare);
    NorvaltMainWindow w(new FakeMainWindowBackend);
    // Sizes are cut to whole pixels: 22 x 1.333 = 29.3 gives 29, 18 gives 24 and 25 gives 33.
    const struct
    {
        const char *name;
        int pixels;  // int(base * 2560 / 1920) for the bases 22, 18 and 25
    } expected[] = {
        {"label_loading", 29},     {"label_devices_scan", 29},    {"btn_refresh", 29},
        {"label_app_select", 29},  {"label_screen_select", 29},   {"label_exend_screen_select", 29},
        {"label_select_cast", 29}, {"label_connect_success", 24}, {"btn_start_cast", 29},
        {"btn_disconnect", 29},    {"label_had_cast_tip", 29},    {"btn_dis_cast", 29},
        {"btn_refresh_2", 29},     {"label_unfind_device", 29},   {"label_logo", 33},
    };
    for (const auto &e : expected) {
        const QFont font = w.findChild<QWidget *>(QLatin1String(e.name))->font();
        QVERIFY2(font.pixelSize() == e.pixels, e.name);
        QVERIFY2(font.weight() == QFont::Normal, e.name);
        QVERIFY2(font.family() == bare.findChild<QWidget *>(QLatin1String(e.name))->font().family(), e.name);
    }
}

// A receiver names itself: its name is text on every page, never markup.
void TestNorvaltMainWindow::receiverNameShownAsText()
{
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    emit fake->devicesFound(batch({{"<b>Lobby</b>", "10.213.0.2"}}));
    emit w.form()->listWidget->connect_device_signal("10.213.0.2", false, "<b>Lobby</b>");
    emit fake->managerStatus(1);
    QCOMPARE(w.form()->label_loading->text(), QStringLiteral("connect_to<b>Lobby</b>"));
    // Makes sure the sample name is one that a label with automatic format would take for markup;
    // otherwise the format check below would prove nothing.
    QVERIFY(Qt::mightBeRichText(w.form()->label_loading->text()));
    QCOMPARE(w.form()->label_loading->textFormat(), Qt::PlainText);
    emit fake->managerStatus(3);
    w.form()->btn_start_cast->click();
    QCOMPARE(w.form()->label_had_cast_tip->text(), QStringLiteral("have_cast_device<b>Lobby</b>"));
    QCOMPARE(w.form()->label_had_cast_tip->textFormat(), Qt::PlainText);
}

void TestNorvaltMainWindow::connectedHidesThePicker()
{
    Connected c;
    c.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c.w));
    // The picker is shown by hand and code 3 is sent a second time, so the hiding must come from
    // that code and not from the first connection.
    c.w.appList()->show();
    emit c.fake->managerStatus(3);
    QVERIFY(c.w.appList()->isHidden());
}

// The codes the window passes on to itself are logged like the ones from outside.
void TestNorvaltMainWindow::chainedCodesAreLogged()
{
    // Returns the page codes logged since the last call, in order and joined by spaces; other log
    // lines are skipped.
    const auto codes = [this] {
        QStringList out;
        static const QRegularExpression re(QStringLiteral("update page widget\\s+(\\d+)"));
        for (const QString &line : m_log->take()) {
            const QRegularExpressionMatch m = re.match(line);
            if (m.hasMatch())
                out << m.captured(1);
        }
        return out.join(QLatin1Char(' '));
    };
    Connected c;
    // Throws away the codes logged while the fixture connected.
    codes();
    c.w.form()->btn_start_cast->click();
    QCOMPARE(codes(), QStringLiteral("6"));
    emit c.fake->castState(2);
    QCOMPARE(codes(), QStringLiteral("7"));
    emit c.fake->castState(4);
    QCOMPARE(codes(), QStringLiteral("6"));
    emit c.fake->managerStatus(18);
    // Each code here hands on to the next: 18 is treated as the lost connection 17, which ends the
    // running cast with 7 and then disconnects with 4.
    QCOMPARE(codes(), QStringLiteral("18 17 7 4"));
}

void TestNorvaltMainWindow::secondConnectMakesNoSecondManager()
{
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    emit fake->devicesFound(batch({{"A", "10.213.0.2"}, {"B", "10.213.0.3"}}));
    fake->take();
    emit w.form()->listWidget->connect_device_signal("10.213.0.2", false, "A");
    // While the first connection is being made a second choice is ignored entirely; neither a
    // manager nor the remembered name changes.
    emit w.form()->listWidget->connect_device_signal("10.213.0.3", false, "B");
    QCOMPARE(fake->take(), QStringList{"createManager 10.213.0.2"});
    QCOMPARE(w.receiverName(), QStringLiteral("A"));
}

// After a stop the keep-alive runs again, so that the receiver's remote start still arrives.
// The list is full and a quiet receiver needs a row: the noisiest sender gives up its own, but
// never the receiver connected to last, however much it answers (the window tells the list on
// connection; nothing is stored).
void TestNorvaltMainWindow::connectedReceiverKeepsItsRow()
{
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    DeviceInfoList full;
    // Fills the list to its limit, so that the next new receiver can get a row only at the expense
    // of another.
    for (int i = 0; i < devicelist::kMaxReceivers; ++i) {
        DeviceInfo d{QStringLiteral("R%1").arg(i), QStringLiteral("10.213.0.%1").arg(10 + i), QStringLiteral("0")};
        // The reply counts are 900 for R0 and then 21, 22 and so on up to 83 for R63.
        d.replies = i == 0 ? 900 : 20 + i;  // the one connected to is the noisiest, R63 the next
        full << d;
    }
    emit fake->devicesFound(full);
    // This connection is what protects R0; by its count of 900 alone it would be the first to lose
    // its row.
    emit w.form()->listWidget->connect_device_signal("10.213.0.10", false, "R0");
    emit fake->managerStatus(1);
    emit fake->managerStatus(3);
    DeviceInfo tv{QStringLiteral("TV"), QStringLiteral("10.213.0.200"), QStringLiteral("40")};
    tv.replies = 2;
    emit fake->devicesFound({tv});
    QStringList names;
    for (const DeviceInfo &row : w.form()->listWidget->rows())
        names << row.name;
    // The number of rows stays at the limit: R63 has gone, R0 has stayed, and the quiet newcomer
    // with 2 replies stands at the end.
    QCOMPARE(names.size(), devicelist::kMaxReceivers);
    QVERIFY(names.contains(QStringLiteral("R0")));
    QCOMPARE(names.last(), QStringLiteral("TV"));
    QVERIFY(!names.contains(QStringLiteral("R63")));
}

void TestNorvaltMainWindow::stopKeepsKeepAliveForRemoteStart()
{
    Connected c;
    c.w.form()->btn_start_cast->click();
    c.fake->take();
    // State 2 ends the cast from the receiver's side and has the same effect as the stop button:
    // back to the connected page, with initValue after stopMirror.
    emit c.fake->castState(2);
    QCOMPARE(pageName(c.w), QStringLiteral("page_connect_success"));
    QCOMPARE(c.fake->take(), (QStringList{"stopMirror", "initValue 10.213.0.2"}));
    emit c.fake->castState(4);
    QCOMPARE(c.fake->take(), (QStringList{"initValue 10.213.0.2", "startMirror"}));
    QCOMPARE(pageName(c.w), QStringLiteral("page_cast"));
    // State 5 stops the cast with the same two calls as state 2.
    emit c.fake->castState(5);
    QCOMPARE(c.fake->take(), (QStringList{"stopMirror", "initValue 10.213.0.2"}));
    // Without a manager a remote start does nothing.
    c.w.form()->btn_disconnect->click();
    c.fake->take();
    emit c.fake->castState(4);
    QVERIFY(c.fake->take().isEmpty());
}

void TestNorvaltMainWindow::connectionLostWhileCasting()
{
    Connected c;
    c.w.form()->btn_start_cast->click();
    // Tells the fake that a preview is running, so the window has one to stop.
    c.fake->previewing = true;
    c.fake->take();
    emit c.fake->managerStatus(17);
    QCOMPARE(pageName(c.w), QStringLiteral("page_device_list"));
    // The first stopMirror ends the cast, the other three calls are the usual disconnect. Unlike a
    // normal stop no initValue follows, since there is no connection left to keep alive.
    QCOMPARE(c.fake->take(),
             (QStringList{"stopPreview", "stopMirror", "stopManager", "stopMirror", "destroyVirtualMonitor"}));
    // Lost while connecting: only the preview stops.
    auto *fake = new FakeMainWindowBackend;
    NorvaltMainWindow w(fake);
    emit fake->devicesFound(batch({{"A", "10.213.0.2"}}));
    emit w.form()->listWidget->connect_device_signal("10.213.0.2", false, "A");
    emit fake->managerStatus(1);
    fake->previewing = true;
    fake->take();
    emit fake->managerStatus(17);
    // The window was still connecting, so it stays on the loading page and keeps its manager.
    QCOMPARE(pageName(w), QStringLiteral("page_loading"));
    QCOMPARE(fake->take(), (QStringList{"stopPreview"}));
}

void TestNorvaltMainWindow::sourceChangedShowsTip()
{
    Connected c;
    emit c.fake->managerStatus(19);
    QCOMPARE(pageName(c.w), QStringLiteral("page_device_list"));
    QCOMPARE(c.w.form()->listWidget->count(), 0);
    // Only two things are fixed here: the manager is stopped, and the tip comes last, after the
    // teardown.
    const QStringList calls = c.fake->take();
    QVERIFY(calls.contains("stopManager"));
    QCOMPARE(calls.last(), QStringLiteral("showTip Input source change,please reconnect!"));
}

// Codes queued by a manager that has since been deleted must not act on the window: the backend
// drops them; here the window's part: a 3 without a manager still only shows the page.
void TestNorvaltMainWindow::lateManagerCodesAfterDisconnect()
{
    Connected c;
    c.w.form()->btn_disconnect->click();
    c.fake->take();
    // A stray 7 on the list changes nothing.
    emit c.fake->managerStatus(7);
    QCOMPARE(pageName(c.w), QStringLiteral("page_device_list"));
    QVERIFY(c.fake->take().isEmpty());
    // The start button does nothing without a receiver.
    QMetaObject::invokeMethod(&c.w, "on_btn_start_cast_clicked");
    QVERIFY(c.fake->take().isEmpty());
}

void TestNorvaltMainWindow::vanishedWindowOnlyToasts()
{
    Connected c;
    // With no live windows left, the chosen source counts as gone.
    c.fake->liveWindows.clear();
    c.w.form()->btn_start_cast->click();
    QCOMPARE(pageName(c.w), QStringLiteral("page_connect_success"));
    // initValue still runs, because the window is checked after it and just before the mirror
    // would start. The toast takes the place of startMirror, and the page stays where it was.
    QCOMPARE(c.fake->take(), (QStringList{"initValue 10.213.0.2", "toast the hwnd is unavailable"}));
}

void TestNorvaltMainWindow::extendedScreenFailureFallsBack()
{
    Connected c;
    // A negative result makes creating the virtual monitor fail.
    c.fake->createResult = -1;
    c.w.form()->btn_expansion_screen_select->click();
    QCOMPARE(getExtendScreenEnable(), 0);
    QVERIFY(c.w.form()->btn_screen_select->isChecked());
    QVERIFY(!c.w.form()->btn_expansion_screen_select->isChecked());
    // The calls are the same as for a success further down, so the outcome shows only in the
    // setting and in the checked button.
    QCOMPARE(c.fake->take(), (QStringList{"createVirtualMonitor", "setHwnd 1a5"}));

    c.fake->createResult = 0;
    c.w.form()->btn_expansion_screen_select->click();
    QCOMPARE(getExtendScreenEnable(), 1);
    QVERIFY(c.w.form()->btn_expansion_screen_select->isChecked());
    QCOMPARE(c.fake->take(), (QStringList{"createVirtualMonitor", "setHwnd 1a5"}));

    // No extended screen on offer: the row is hidden and the group holds the main screen only.
    Connected d;
    d.fake->extended = false;
    // The choices are set up again each time code 3 arrives, so sending it once more makes the
    // window notice that the extended screen is gone.
    emit d.fake->managerStatus(3);
    QVERIFY(d.w.form()->widget_cast_extend->isHidden());
    QCOMPARE(d.w.contentGroup()->buttons().size(), 1);
}

void TestNorvaltMainWindow::leavingExtendedScreenStopsCastAndDestroysMonitor()
{
    Connected c;
    c.w.form()->btn_expansion_screen_select->click();
    c.fake->take();
    // Back to the main screen with no cast running: only the monitor goes.
    c.w.form()->btn_screen_select->click();
    QCOMPARE(getExtendScreenEnable(), 0);
    // The monitor is removed before the new source is set, and the setting goes back to 0.
    QCOMPARE(c.fake->take(), (QStringList{"destroyVirtualMonitor", "setHwnd 1a5"}));
    // Main screen again: nothing to remove.
    c.w.form()->btn_screen_select->click();
    // With the setting at 0 there is no monitor to remove, so choosing the main screen twice does
    // not destroy anything twice.
    QCOMPARE(c.fake->take(), (QStringList{"setHwnd 1a5"}));

    // While a cast of the extended screen runs, leaving it stops the cast first.
    c.w.form()->btn_expansion_screen_select->click();
    // Code 6 is the one a started cast logs; sending it directly puts the window into the casting
    // state.
    QMetaObject::invokeMethod(&c.w, "updatePageWidget", Q_ARG(int, 6));
    c.fake->take();
    QMetaObject::invokeMethod(&c.w, "castWindowSelect", Q_ARG(int, -3));
    // stopMirror has to come before destroyVirtualMonitor, or the cast would lose the screen it is
    // showing while still running.
    QCOMPARE(c.fake->take(),
             (QStringList{"stopMirror", "initValue 10.213.0.2", "destroyVirtualMonitor", "setHwnd 1a5"}));
    QCOMPARE(getExtendScreenEnable(), 0);
}

void TestNorvaltMainWindow::restartsAreSpacedByATimer()
{
    Connected c;
    c.w.form()->btn_start_cast->click();
    emit c.fake->castState(2);
    c.fake->take();
    // Moves the clock far on, so that nothing earlier can delay the first restart.
    c.clock.set(500000);
    // First restart: at once.
    emit c.fake->castState(3);
    QCOMPARE(c.fake->take(), (QStringList{"initValue 10.213.0.2", "startMirror"}));
    emit c.fake->castState(2);
    c.fake->take();
    // Second, 200 ms later: not before more than 1000 ms have passed, and the window stays
    // responsive meanwhile.
    c.clock.set(500200);
    QElapsedTimer handling;
    handling.start();
    emit c.fake->castState(3);
    // A wait inside the handler would take about 800 ms; returning sooner shows that the delay is
    // left to a timer.
    QVERIFY(handling.elapsed() < 500);
    QVERIFY(c.fake->take().isEmpty());
    // More real time passes than the spacing needs. The timer may fire, but by the injected clock
    // only 200 ms have gone by, so it must not start the cast.
    QTest::qWait(1200);
    QVERIFY(c.fake->take().isEmpty());  // the injected clock has not moved on
    // 501001 - 500000 = 1001 ms, the first value above the limit of 1000.
    c.clock.set(501001);
    QTRY_VERIFY_WITH_TIMEOUT(!c.fake->calls.isEmpty(), 10000);
    QCOMPARE(c.fake->take(), (QStringList{"initValue 10.213.0.2", "startMirror"}));
    // A restart that comes due while the window is not on the connected page only moves the
    // time of the last restart.
    c.clock.set(501100);
    // Only 99 ms after the last restart, so it has to wait; the clock then jumps on and makes it
    // due while the window is still casting.
    emit c.fake->castState(3);
    c.clock.set(503000);
    QTest::qWait(1100);
    // The restart has come due by now, and starting again would set up a second mirror over the
    // running one.
    QVERIFY(c.fake->take().isEmpty());
    QCOMPARE(pageName(c.w), QStringLiteral("page_cast"));
}

void TestNorvaltMainWindow::destructionStopsEverything()
{
    auto *fake = new FakeMainWindowBackend;
    // Lives outside the block, so the calls made while the window is being destroyed can still be
    // read afterwards.
    QStringList calls;
    {
        NorvaltMainWindow w(fake);
        fake->sink = &calls;
        // Empties the record of the calls made by the constructor; from here on only the
        // destructor adds any.
        fake->take();
    }
    // The cast ends before its virtual monitor is removed, and the backend is shut down last,
    // because the two calls before still need it.
    QCOMPARE(calls, (QStringList{"stopMirror", "destroyVirtualMonitor", "shutDown"}));
}

QTEST_MAIN(TestNorvaltMainWindow)
#include "tst_norvaltmainwindow.moc"
