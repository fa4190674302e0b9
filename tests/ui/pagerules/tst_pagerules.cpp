/*
 * Checks the page rules as pure data: a page or cast code goes in with a small context, and the
 * list of steps that comes back is compared in order. Each test has a table function with the same
 * name plus _data, which Qt Test runs first; the test body then runs once per row and fetches the
 * columns by name. Step lists are turned into one space-separated string, so a missing, extra or
 * misplaced step shows up as readable text in the failure. The last pair of functions checks the
 * delay put between restarts in the same way.
 */
#include "ui/pagerules.h"

#include <QMetaEnum>
#include <QtTest>

using namespace pagerules;

namespace {

QString name(Step s)
{
    // There is no default case, so a compiler with switch warnings on can point out a new
    // enumerator that has no word here.
    switch (s) {
    case Step::ShowConnecting:
        return "connecting";
    case Step::HideMenuButton:
        return "hideMenu";
    case Step::ShowMenuButton:
        return "showMenu";
    case Step::ShowDeviceList:
        return "LIST";
    case Step::ShowConnectSuccess:
        return "CONNECTED";
    case Step::ShowCast:
        return "CAST";
    case Step::SetCastTip:
        return "castTip";
    case Step::UncheckAppSelect:
        return "uncheckApp";
    case Step::HidePicker:
        return "hidePicker";
    case Step::HidePreviewConfirm:
        return "hideConfirm";
    case Step::StopManager:
        return "stopManager";
    case Step::StopCast:
        return "stopCast";
    case Step::DestroyVirtualMonitor:
        return "destroyVmon";
    case Step::InitCastContent:
        return "initContent";
    case Step::InitKeepAlive:
        return "initValue";
    case Step::WindowGone:
        return "toastGone";
    case Step::BringCastWindowToFront:
        return "front";
    case Step::StartCast:
        return "startCast";
    case Step::MoveToCenter:
        return "center";
    case Step::ShowNormal:
        return "normal";
    case Step::ShowMinimized:
        return "minimized";
    case Step::StopPreview:
        return "stopPreview";
    case Step::ClearList:
        return "clearList";
    case Step::ShowSourceChangedTip:
        return "tip";
    case Step::LogGetServerFailed:
        return "logServerFailed";
    case Step::LogOnConnectSuccess:
        return "logConnected";
    case Step::LogOnCast:
        return "logCast";
    case Step::ScheduleRestart:
        return "restart";
    case Step::LogCode4:
        return "[4]";
    case Step::LogCode6:
        return "[6]";
    case Step::LogCode7:
        return "[7]";
    case Step::LogCode17:
        return "[17]";
    }
    // Reached only by a step without a case. No expected string contains "?", so such a step fails
    // its row instead of passing unnoticed.
    return "?";
}

// The order of the steps is kept and an empty list gives an empty string, which is how the rows
// below say that nothing happens.
QString text(const QVector<Step> &steps)
{
    QStringList out;
    for (Step s : steps)
        out << name(s);
    return out.join(' ');
}

// The eight disconnect steps in their required order, shared by the rows that end in a disconnect.
// It has no space at either end, so a row that joins it to other steps must supply the space
// itself.
const QString kDisconnect = "hideConfirm hideMenu LIST uncheckApp hidePicker stopManager stopCast destroyVmon";

}  // namespace

class TestPageRules : public QObject
{
    Q_OBJECT
private slots:
    void pageCodes_data();
    void pageCodes();
    void castStates_data();
    void castStates();
    void restartSpacing_data();
    void restartSpacing();
};

void TestPageRules::pageCodes_data()
{
    // A row's values must match these columns in order and in type, hence the casts of the page
    // constants to int.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("manager");
    QTest::addColumn<bool>("previewing");
    QTest::addColumn<bool>("windowValid");
    QTest::addColumn<QString>("steps");

    QTest::newRow("1 connecting") << int(kPageDeviceList) << 1 << true << false << true << "connecting";
    QTest::newRow("2 refused while connecting") << int(kPageLoading) << 2 << true << false << true << kDisconnect;
    QTest::newRow("4 disconnect") << int(kPageConnectSuccess) << 4 << true << false << true << kDisconnect;
    // The expected list is the same without a manager, stopManager included.
    QTest::newRow("4 without manager") << int(kPageDeviceList) << 4 << false << false << true << kDisconnect;
    QTest::newRow("3 connected") << int(kPageLoading) << 3 << true << false << true << "CONNECTED showMenu initContent";
    QTest::newRow("6 start") << int(kPageConnectSuccess) << 6 << true << false << true
                             << "uncheckApp hidePicker front startCast castTip CAST";
    // Same page and code as the row above; only the window flag differs. The first two steps still
    // come, then toastGone replaces the whole start sequence.
    QTest::newRow("6 window gone") << int(kPageConnectSuccess) << 6 << true << false << false
                                   << "uncheckApp hidePicker toastGone";
    // Code 7 acts from the cast and connected pages and gives nothing on the other three pages
    // tried. Without a manager only initValue drops out.
    QTest::newRow("7 from cast, still connected")
        << int(kPageCast) << 7 << true << false << true << "CONNECTED stopCast initValue center normal";
    QTest::newRow("7 from connected") << int(kPageConnectSuccess) << 7 << true << false << true
                                      << "CONNECTED stopCast initValue center normal";
    QTest::newRow("7 without manager") << int(kPageCast) << 7 << false << false << true
                                       << "CONNECTED stopCast center normal";
    QTest::newRow("7 on the list") << int(kPageDeviceList) << 7 << true << false << true << "";
    QTest::newRow("7 while loading") << int(kPageLoading) << 7 << true << false << true << "";
    QTest::newRow("7 on not found") << int(kPageUnfindDevices) << 7 << false << false << true << "";
    QTest::newRow("8") << int(kPageConnectSuccess) << 8 << true << false << true << "logServerFailed";
    QTest::newRow("17 connected") << int(kPageConnectSuccess) << 17 << true << false << true
                                  << "hideConfirm logConnected [4] " + kDisconnect;
    // Leaving a running cast goes through two stages: [7] with the stop steps, then [4] with the
    // disconnect. Unlike a plain code 7, initValue is not expected here although there is a
    // manager.
    QTest::newRow("17 casting") << int(kPageCast) << 17 << true << false << true
                                << "hideConfirm logCast [7] CONNECTED stopCast center normal [4] " + kDisconnect;
    // While loading there is no connection stage to undo, so the list ends after the preview is
    // stopped.
    QTest::newRow("17 while connecting, previewing")
        << int(kPageLoading) << 17 << true << true << true << "hideConfirm stopPreview";
    QTest::newRow("17 connected, previewing") << int(kPageConnectSuccess) << 17 << true << true << true
                                              << "hideConfirm stopPreview logConnected [4] " + kDisconnect;
    // These codes wrap the steps of code 17: [17] comes before them, and clearList, normal and tip
    // after. On the device list the wrapped part shrinks to hideConfirm.
    for (int code : {18, 19, 20}) {
        QTest::addRow("%d casting", code) << int(kPageCast) << code << true << false << true
                                          << "[17] hideConfirm logCast [7] CONNECTED stopCast center normal [4] "
                                                 + kDisconnect + " clearList normal tip";
        QTest::addRow("%d on the list", code)
            << int(kPageDeviceList) << code << false << false << true << "[17] hideConfirm clearList normal tip";
    }
    for (int code : {0, 5, 9, 10, 11, 12, 13, 14, 15, 16, 21, 256, -1})
        QTest::addRow("%d ignored", code) << int(kPageCast) << code << true << false << true << "";
}

void TestPageRules::pageCodes()
{
    QFETCH(int, page);
    QFETCH(int, code);
    Context ctx;
    ctx.page = page;
    QFETCH(bool, manager);
    QFETCH(bool, previewing);
    QFETCH(bool, windowValid);
    ctx.haveManager = manager;
    ctx.previewing = previewing;
    ctx.castWindowValid = windowValid;
    // QTEST compares the result with the current row's "steps" column, so that name must match the
    // one in the data function.
    QTEST(text(pageSteps(code, ctx)), "steps");
}

void TestPageRules::castStates_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("manager");
    QTest::addColumn<QString>("steps");

    QTest::newRow("0 mirroring") << int(kPageCast) << 0 << true << "minimized";
    // The marker [7] is expected on both pages, but the steps of code 7 follow only from the cast
    // page, just as in the page code table.
    for (int s : {1, 2, 5}) {
        QTest::addRow("%d from cast", s) << int(kPageCast) << s << true
                                         << "[7] CONNECTED stopCast initValue center normal";
        QTest::addRow("%d on the list", s) << int(kPageDeviceList) << s << false << "[7]";
    }
    QTest::newRow("3 restart") << int(kPageConnectSuccess) << 3 << true << "restart";
    // initValue has to come before [6] and the start sequence. The next row expects the same list
    // when the cast page is already showing.
    QTest::newRow("4 remote start") << int(kPageConnectSuccess) << 4 << true
                                    << "initValue [6] uncheckApp hidePicker front startCast castTip CAST";
    QTest::newRow("4 while casting") << int(kPageCast) << 4 << true
                                     << "initValue [6] uncheckApp hidePicker front startCast castTip CAST";
    QTest::newRow("4 without manager") << int(kPageDeviceList) << 4 << false << "";
    QTest::newRow("6 other") << int(kPageCast) << 6 << true << "";
    QTest::newRow("-1 other") << int(kPageCast) << -1 << true << "";
}

void TestPageRules::castStates()
{
    QFETCH(int, page);
    QFETCH(int, state);
    QFETCH(bool, manager);
    // Only the page and the manager flag are set; the other fields keep the values a new Context
    // has.
    Context ctx;
    ctx.page = page;
    ctx.haveManager = manager;
    QTEST(text(castSteps(state, ctx)), "steps");
}

void TestPageRules::restartSpacing_data()
{
    // The times are unsigned, so the rows use the u suffix to match the column type.
    QTest::addColumn<uint>("now");
    QTest::addColumn<uint>("last");
    QTest::addColumn<int>("delay");
    QTest::newRow("first restart after boot") << 50000u << 0u << 0;
    QTest::newRow("same moment") << 5000u << 5000u << 1001;
    QTest::newRow("200 ms later") << 5200u << 5000u << 801;
    // The two sides of the limit: a gap of 1000 still waits 1001 - 1000 = 1, while a gap of 1001
    // waits 0.
    QTest::newRow("exactly 1000 ms later") << 6000u << 5000u << 1;
    QTest::newRow("1001 ms later") << 6001u << 5000u << 0;
    // The unsigned difference stays right when the counter wraps: 100 - 0xffffff00 is 356, and
    // 1001 - 356 = 645.
    QTest::newRow("across the wrap") << 100u << 0xffffff00u << 645;
    // A last time of 0 gets no special treatment: the gap is 300, so the delay is 1001 - 300 =
    // 701.
    QTest::newRow("early in the run") << 300u << 0u << 701;
}

void TestPageRules::restartSpacing()
{
    QFETCH(uint, now);
    QFETCH(uint, last);
    QTEST(restartDelay(now, last), "delay");
}

// Runs with a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestPageRules)
#include "tst_pagerules.moc"
