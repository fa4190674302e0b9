/*
 * Checks the rules behind the list of windows a user can pick: which windows qualify, in what
 * order, how their titles are cut, which icon is chosen and how large the rows are. Most tests are
 * tables whose `_data` function fills the rows that the function of the same name then checks.
 * Window rows start from app(), a record that passes every filter, and change what the row is
 * about, so a wrong result points at one rule. The last two tests feed the icon parser hand-made
 * and random data, since that property comes from other programs.
 */
#include "ui/applistrules.h"

#include <QtTest>

using platform::windowlist::WindowRecord;

// Lets a WindowRecord travel through a test table. It has to stand at global scope and before the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(WindowRecord)

#include <QRandomGenerator>

#include <vector>

namespace {

// The pid differs from the 99 that pickable() declares as our own, and the ids used with it differ
// from 0x777 except where a row wants the match.
WindowRecord app(unsigned long id)
{
    WindowRecord w;
    w.id = id;
    w.title = QStringLiteral("Editor");
    w.instanceName = QStringLiteral("editor");
    w.className = QStringLiteral("Editor");
    w.pid = 4242;
    w.visible = true;
    w.types = QStringList{QStringLiteral("NORMAL")};
    return w;
}

}  // namespace

class TestAppListRules : public QObject
{
    Q_OBJECT
private slots:
    void pickable_data();
    void pickable();
    void orderAndDuplicates();
    void rowTitle_data();
    void rowTitle();
    void nearestIcon_data();
    void nearestIcon();
    void sizes_data();
    void sizes();
    void sameWindow();
    void iconProperty();
    void iconPropertyRandom();
};

void TestAppListRules::pickable_data()
{
    QTest::addColumn<WindowRecord>("window");
    QTest::addColumn<bool>("pickable");
    QTest::newRow("plain application window") << app(0x100) << true;
    {
        WindowRecord w = app(0x100);
        w.types.clear();
        QTest::newRow("no type (old clients)") << w << true;
    }
    {
        WindowRecord w = app(0x100);
        w.title.clear();
        QTest::newRow("empty title") << w << true;
    }
    {
        WindowRecord w = app(0x100);
        w.types = QStringList{QStringLiteral("DIALOG")};
        QTest::newRow("dialog without owner") << w << true;
    }
    {
        // Together with the row before, this shows that the owner decides and not the dialog type.
        WindowRecord w = app(0x100);
        w.owner = 0x200;
        w.types = QStringList{QStringLiteral("DIALOG")};
        QTest::newRow("owned dialog") << w << false;
    }
    {
        WindowRecord w = app(0x100);
        w.owner = 0x200;
        QTest::newRow("owned normal window") << w << false;
    }
    {
        WindowRecord w = app(0x100);
        w.visible = false;
        QTest::newRow("not visible") << w << false;
    }
    {
        // A minimised window carries HIDDEN but still counts as visible in the record, so the
        // state alone must not drop it.
        WindowRecord w = app(0x100);
        w.states = QStringList{QStringLiteral("HIDDEN")};
        QTest::newRow("minimised stays (visible through WM_STATE)") << w << true;
    }
    {
        WindowRecord w = app(0x100);
        // The deciding state comes second, so a check of the first entry alone would miss it.
        w.states = QStringList{QStringLiteral("ABOVE"), QStringLiteral("SKIP_TASKBAR")};
        QTest::newRow("kept off the task bar") << w << false;
    }
    {
        WindowRecord w = app(0x100);
        w.states = QStringList{QStringLiteral("SKIP_PAGER")};
        QTest::newRow("only off the pager") << w << true;
    }
    for (const char *type : {"DESKTOP", "DOCK", "TOOLBAR", "MENU", "UTILITY", "SPLASH", "DROPDOWN_MENU", "POPUP_MENU",
                             "TOOLTIP", "NOTIFICATION", "COMBO", "DND"}) {
        WindowRecord w = app(0x100);
        // NORMAL is listed as well, so an excluded type wins even when an accepted one stands
        // beside it.
        w.types = QStringList{QString::fromLatin1(type), QStringLiteral("NORMAL")};
        QTest::newRow(qPrintable(QStringLiteral("type %1").arg(QLatin1String(type)))) << w << false;
    }
    for (const char *cls :
         {"Shell_TrayWnd", "Progman", "ApplicationFrameWindow", "Windows.UI.Core.CoreWindow", "Chrome_WidgetWin_1"}) {
        WindowRecord w = app(0x100);
        w.className = QString::fromLatin1(cls);
        QTest::newRow(qPrintable(QStringLiteral("class %1").arg(QLatin1String(cls)))) << w << false;
    }
    {
        WindowRecord w = app(0x100);
        // Differs from the excluded class in case alone and must stay in the list.
        w.className = QStringLiteral("chrome_widgetwin_1");
        QTest::newRow("class compared with case") << w << true;
    }
    {
        WindowRecord w = app(0x100);
        w.instanceName = QStringLiteral("Chrome_WidgetWin_1");
        QTest::newRow("instance part is not the class") << w << true;
    }
    {
        // The id that pickable() puts into the set of our own windows.
        WindowRecord w = app(0x777);
        QTest::newRow("our own window by id") << w << false;
    }
    {
        WindowRecord w = app(0x100);
        w.pid = 99;
        QTest::newRow("our own process") << w << false;
    }
    {
        WindowRecord w = app(0x100);
        // A window without a pid cannot be matched to our process and must not be dropped for
        // that.
        w.pid = 0;
        QTest::newRow("no pid set") << w << true;
    }
    QTest::newRow("id 0") << app(0) << false;
}

void TestAppListRules::pickable()
{
    QFETCH(WindowRecord, window);
    QFETCH(bool, pickable);
    // The ids and pid here must agree with the "our own" rows of the table.
    applistrules::Own own;
    own.windows.insert(0x777);
    own.pid = 99;
    QCOMPARE(applistrules::isPickable(window, own), pickable);
}

void TestAppListRules::orderAndDuplicates()
{
    WindowRecord tool = app(0x300);
    tool.types = QStringList{QStringLiteral("UTILITY")};
    // 0x500 comes twice and the tool window is filtered out. The result keeps the first 0x500 and
    // the incoming order, without sorting by id.
    const QVector<WindowRecord> all{app(0x500), tool, app(0x100), app(0x500), app(0x400)};
    QVector<unsigned long> ids;
    for (const WindowRecord &w : applistrules::pickableWindows(all, applistrules::Own()))
        ids << w.id;
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(ids, (QVector<unsigned long>{0x500, 0x100, 0x400}));
    QVERIFY(applistrules::pickableWindows({}, applistrules::Own()).isEmpty());
}

void TestAppListRules::rowTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << "Notes"
                           << "Notes";
    const QString forty = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD");
    // Titles are cut to 31 characters; the next two rows pin the limit from both sides.
    QTest::newRow("40 characters") << forty << forty.left(31);
    QTest::newRow("exactly 31") << forty.left(31) << forty.left(31);
    QTest::newRow("32") << forty.left(32) << forty.left(31);
    // One character in four UTF-8 bytes, which QString stores as a surrogate pair of two units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9D");
    const QString thirty = forty.left(30);
    // The pair takes units 30 and 31, so a cut after 31 units would leave half of it. The whole
    // pair is dropped and 30 units remain.
    QTest::newRow("pair across the cut") << thirty + emoji + "tail" << thirty;
    // Here the pair takes units 29 and 30 and just fits, giving the full 31.
    QTest::newRow("pair before the cut") << forty.left(29) + emoji + "tail" << forty.left(29) + emoji;
}

void TestAppListRules::rowTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QCOMPARE(applistrules::rowTitle(title), shown);
}

void TestAppListRules::nearestIcon_data()
{
    QTest::addColumn<QVector<QSize>>("sizes");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("index");
    QTest::newRow("none") << QVector<QSize>{} << 25 << -1;
    QTest::newRow("one") << QVector<QSize>{{128, 128}} << 25 << 0;
    // The distances from 25 are 9, 7 and 23, so the middle one wins.
    QTest::newRow("nearest above") << QVector<QSize>{{16, 16}, {32, 32}, {48, 48}} << 25 << 1;
    QTest::newRow("nearest below") << QVector<QSize>{{16, 16}, {48, 48}} << 20 << 0;
    QTest::newRow("exact") << QVector<QSize>{{64, 64}, {33, 33}, {32, 32}} << 33 << 1;
    // Both sizes are 4 away from 28. The next row swaps them, which shows that size and not
    // position breaks the tie.
    QTest::newRow("tie takes the larger") << QVector<QSize>{{24, 24}, {32, 32}} << 28 << 1;
    QTest::newRow("tie, larger first") << QVector<QSize>{{32, 32}, {24, 24}} << 28 << 0;
    QTest::newRow("scaled 2560 (33)") << QVector<QSize>{{16, 16}, {32, 32}, {48, 48}} << 33 << 1;
    QTest::newRow("4K (50)") << QVector<QSize>{{16, 16}, {32, 32}, {48, 48}, {128, 128}} << 50 << 2;
    // By its larger side the wide icon is 15 away and the small one 9. Measured by the shorter
    // side, 20, the wide one would have won.
    QTest::newRow("wide icon by its larger side") << QVector<QSize>{{40, 20}, {16, 16}} << 25 << 1;
    // A size of 0 is 25 away and 64 is 39 away, so the empty entry would win if it took part.
    QTest::newRow("empty entry skipped") << QVector<QSize>{{0, 0}, {64, 64}} << 25 << 1;
}

void TestAppListRules::nearestIcon()
{
    QFETCH(QVector<QSize>, sizes);
    QFETCH(int, wanted);
    QFETCH(int, index);
    QCOMPARE(applistrules::nearestIcon(sizes, wanted), index);
}

void TestAppListRules::sizes_data()
{
    QTest::addColumn<int>("larger");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("titleWidth");
    QTest::newRow("960") << 960 << 1.0f << 58 << 200;
    QTest::newRow("800") << 800 << 1.0f << 58 << 200;
    QTest::newRow("1920") << 1920 << 1.0f << 58 << 200;
    // Up to 1920 the scale stays 1; above that it is the larger side divided by 1920. Results are
    // cut, not rounded: 200 * 1.333 = 266.67 gives 266, and 58 * 1.333 = 77.33 gives 77.
    QTest::newRow("2560") << 2560 << 2560 / 1920.0f << 77 << 266;
    QTest::newRow("3840") << 3840 << 2.0f << 116 << 400;
    QTest::newRow("5120") << 5120 << 5120 / 1920.0f << 154 << 533;
}

void TestAppListRules::sizes()
{
    QFETCH(int, larger);
    QFETCH(float, scale);
    QFETCH(int, row);
    QFETCH(int, titleWidth);
    // For floats QCOMPARE allows a tiny relative difference, so the division need not match bit
    // for bit.
    QCOMPARE(applistrules::scaleFor(larger), scale);
    QCOMPARE(applistrules::rowHeight(larger), row);
    QCOMPARE(applistrules::titleWidth(larger), titleWidth);
}

// An id alone is not enough, because the X server can give it to another window later. Process,
// class and instance must match too, while the title may change during a window's life.
void TestAppListRules::sameWindow()
{
    const WindowRecord listed = app(0x100);
    QVERIFY(applistrules::sameWindow(listed, listed));
    WindowRecord renamed = listed;
    renamed.title = QStringLiteral("Other title");
    QVERIFY2(applistrules::sameWindow(listed, renamed), "a new title is the same window");
    WindowRecord other = listed;
    other.pid = 4243;
    QVERIFY(!applistrules::sameWindow(listed, other));
    // Starts from the listed record again, so that just one field differs in each check.
    other = listed;
    other.className = QStringLiteral("Viewer");
    QVERIFY(!applistrules::sameWindow(listed, other));
    other = listed;
    other.instanceName = QStringLiteral("viewer");
    QVERIFY(!applistrules::sameWindow(listed, other));
    other = listed;
    other.id = 0x101;
    QVERIFY(!applistrules::sameWindow(listed, other));
}

void TestAppListRules::iconProperty()
{
    using platform::windowlist::parseIconProperty;
    QVERIFY(parseIconProperty(nullptr, 0).isEmpty());
    // Each entry is a width, a height and then width * height pixels. The 2x2 entry has its header
    // at 0 and 1 and its pixels at 2 to 5; the 1x1 entry has its header at 6 and 7 and its pixel
    // at 8. The offset is the index of the first pixel.
    std::vector<unsigned long> v{2, 2, 1, 2, 3, 4, 1, 1, 9};
    auto entries = parseIconProperty(v.data(), long(v.size()));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].width, 2);
    QCOMPARE(entries[0].offset, 2L);
    QCOMPARE(entries[1].width, 1);
    QCOMPARE(entries[1].offset, 8L);
    // A truncated second entry ends the walk; the first stays.
    v = {2, 2, 1, 2, 3, 4, 3, 3, 1, 2};
    // The second header asks for 9 pixels where 2 are left.
    QCOMPARE(parseIconProperty(v.data(), long(v.size())).size(), 1);
    // Sizes that would overflow or are empty stop at once.
    v = {0x100000000UL, 0x100000000UL, 1};
    // Each side is 2 to the power 32: it becomes 0 when narrowed to 32 bits, and the product wraps
    // to 0 in 64 bits, so a check made after the arithmetic would accept it.
    QVERIFY(parseIconProperty(v.data(), long(v.size())).isEmpty());
    // Asks for 40000 pixels where one is present.
    v = {40000, 1, 1};
    QVERIFY(parseIconProperty(v.data(), long(v.size())).isEmpty());
    // An entry without width has no pixels, so skipping it would reach a valid 1x1 entry at index
    // 2. The empty result shows that the walk ends instead.
    v = {0, 5, 1, 1, 1, 1, 1};
    QVERIFY(parseIconProperty(v.data(), long(v.size())).isEmpty());
    // A width with no height after it: the header itself is incomplete.
    v = {3};
    QVERIFY(parseIconProperty(v.data(), long(v.size())).isEmpty());
}

// Whatever another program stores in its icon property, every entry lies inside the data.
void TestAppListRules::iconPropertyRandom()
{
    // A fixed seed repeats the same data on every run, so a failure can be reproduced.
    QRandomGenerator rng(20261217);
    for (int round = 0; round < 20000; ++round) {
        // From 0 to 63 values, so empty data is tried too.
        std::vector<unsigned long> v(rng.bounded(64));
        for (auto &x : v) {
            const int kind = rng.bounded(4);
            // A quarter of the values can be any 64-bit number, a quarter lie below 6 and the rest
            // below 70000. The small ones make entries that fit into so little data; without them
            // the checks below would rarely run.
            x = kind == 0 ? rng.generate64() : kind == 1 ? rng.bounded(6) : rng.bounded(70000);
        }
        for (const auto &e : platform::windowlist::parseIconProperty(v.data(), long(v.size()))) {
            QVERIFY(e.width > 0 && e.height > 0);
            // Two header values stand before the pixels of even the first entry.
            QVERIFY(e.offset >= 2);
            // The product is computed as long, since two large int sides could overflow before the
            // comparison.
            QVERIFY(e.offset + long(e.width) * e.height <= long(v.size()));
        }
    }
}

// Runs without an application object, so code under test must not need an event loop or a display.
QTEST_APPLESS_MAIN(TestAppListRules)
#include "tst_applistrules.moc"
