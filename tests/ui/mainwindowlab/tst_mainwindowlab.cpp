// A user's road through the window against the fake receiver program: the receiver appears in
// the list, Connect with its PIN, Start sharing (the receiver decodes frames), Stop, Disconnect;
// and from sharing to the receiver's screen and back.

#include "ui/norvaltmainwindow.h"
#include "ui/previewconfirmdialog.h"
#include "receiver/desktop_preview.h"
#include "receiver/norvaltpassworddialog.h"
#include "ui/quorixdeviceitemwidget.h"
#include "ui/quorixdevicelistview.h"
#include "ui/devicelistrules.h"
#include "foundation/settings.h"
#include "ui_norvaltmainwindow.h"
#include "mirror/vmon/virtualmonitor.h"
#include "platform/windows.h"
#include "tests/support/labreceiver.h"
#include "tests/support/labneeds.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QFile>
#include <QScopeGuard>
#include <QScreen>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <malloc.h>
#include <ctime>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer runtime's count of bytes in live allocations (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {
constexpr int kWait = 60000;
}

class TestMainWindowLab : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void findConnectCastStopLeave();
    void castTheExtendedScreen();
    void previewFromARestoredCastAndBack();
    void receiverGoneBackToTheList_data();
    void receiverGoneBackToTheList();
    void discoveryFloodLeavesTheWindowAnswering();
    void receiverListedThroughAFloodFromManySenders();

private:
    void connectThroughTheList(NorvaltMainWindow &w);
    int count(const QString &what) { return m_rx.items(what).size(); }
    int requests(const QString &method);
    void snap(const QString &name);

    LabReceiver m_rx;
    QString m_rxIp;
    QTranslator m_translator;
};

void TestMainWindowLab::initTestCase()
{
    m_rxIp = LabReceiver::address();
    // As the program starts: its style sheet and a translation.
    QVERIFY(m_translator.load(QStringLiteral(":/res/res/en.qm")));
    QCoreApplication::installTranslator(&m_translator);
    QFile css(QStringLiteral(":/res/res/blue.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    QVERIFY2(m_rx.start({"--discovery-any", "--name", "Lab Receiver", "--flags", "240", "--pin", "4711"}),
             qPrintable(m_rx.errorString()));
}

int TestMainWindowLab::requests(const QString &method)
{
    int n = 0;
    for (const QJsonValue &v : m_rx.items("control")) {
        if (v.toObject().value("method").toString() == method)
            ++n;
    }
    return n;
}

void TestMainWindowLab::snap(const QString &name)
{
    const QString dir = qEnvironmentVariable("NORVALT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300);
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/lab-") + name + ".png");
}

void TestMainWindowLab::connectThroughTheList(NorvaltMainWindow &w)
{
    Ui::NorvaltMainWindow *ui = w.form();
    // Discovery finds the receiver across the lab's link.
    QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentWidget(), ui->page_device_list, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(ui->listWidget->count() >= 1, kWait);
    auto *row = qobject_cast<QuorixDeviceItemWidget *>(ui->listWidget->itemWidget(ui->listWidget->item(0)));
    QVERIFY(row);
    QCOMPARE(row->shownName(), QStringLiteral("Lab Receiver"));
    QCOMPARE(row->record().ip, m_rxIp);
    snap("list");

    // Connect: the receiver wants a PIN. The dialog runs its own event loop, so the PIN is typed
    // from a timer that finds it there.
    bool typed = false;
    QTimer typer;
    connect(&typer, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<NorvaltPasswordDialog *>(top);
            if (dialog && dialog->isVisible() && !typed) {
                typed = true;
                snap("pin");
                QTest::keyClicks(dialog, QStringLiteral("4711"));
            }
        }
    });
    typer.start(200);
    QTest::mouseClick(row->findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(typed, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentWidget(), ui->page_connect_success, kWait);
    typer.stop();
}

void TestMainWindowLab::findConnectCastStopLeave()
{
    NorvaltMainWindow w;
    w.show();
    w.moveToCenter();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Ui::NorvaltMainWindow *ui = w.form();

    connectThroughTheList(w);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!ui->btn_menu->isHidden());
    QVERIFY(ui->btn_screen_select->isChecked());
    // The keep-alive runs from the connection on.
    QTRY_VERIFY_WITH_TIMEOUT(count("keepalive") > 0, kWait);
    snap("connected");

    // Start sharing: the receiver decodes pictures.
    ui->btn_start_cast->click();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_cast);
    QCOMPARE(ui->label_had_cast_tip->text(), QStringLiteral("Your screen is being shared to Lab Receiver."));
    snap("casting");
    QTRY_VERIFY_WITH_TIMEOUT(count("frames") > 0, kWait);
    // Once the first frame is out, the window gets out of the way.
    QTRY_VERIFY_WITH_TIMEOUT(w.isMinimized(), kWait);

    // Stop: the session ends with its TEARDOWN, the window comes back on the connected page, and
    // the keep-alive goes on, so the receiver could start a cast again.
    ui->btn_dis_cast->click();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_connect_success);
    QTRY_VERIFY_WITH_TIMEOUT(requests("TEARDOWN") >= 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), kWait);
    const int keepAlives = count("keepalive");
    QTRY_VERIFY_WITH_TIMEOUT(count("keepalive") > keepAlives + 1, kWait);

    // The receiver starts a cast remotely: the window follows to the casting page.
    QVERIFY(m_rx.ok({{"cmd", "keepalive-command"}, {"command", 768}}));
    QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentWidget(), ui->page_cast, kWait);
    const int frames = count("frames");
    QTRY_VERIFY_WITH_TIMEOUT(count("frames") > frames, kWait);
    ui->btn_dis_cast->click();
    QTRY_VERIFY_WITH_TIMEOUT(requests("TEARDOWN") >= 2, kWait);

    // Disconnect: back to the list, nothing held.
    ui->btn_disconnect->click();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_device_list);
    QVERIFY(ui->btn_menu->isHidden());
    snap("disconnected");
    QVERIFY(m_rx.items("errors").isEmpty());
}

// The extended screen through the stand-in that the window installed at start-up: cast it, stop,
// and going back to the main screen removes the virtual monitor.
void TestMainWindowLab::castTheExtendedScreen()
{
    NorvaltMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Ui::NorvaltMainWindow *ui = w.form();
    QTRY_VERIFY_WITH_TIMEOUT(isMonitorDriverReady() != 0, kWait);
    connectThroughTheList(w);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!ui->widget_cast_extend->isHidden());
    QTest::mouseClick(ui->btn_expansion_screen_select, Qt::LeftButton);
    QCOMPARE(getExtendScreenEnable(), 1);
    QVERIFY(ui->btn_expansion_screen_select->isChecked());
    {
        QMutexLocker lock(&currentMonitorDeviceLock);
        QVERIFY(currentMonitorDevice);
    }
    const int frames = count("frames");
    ui->btn_start_cast->click();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_cast);
    QTRY_VERIFY_WITH_TIMEOUT(count("frames") > frames, kWait);
    const int teardowns = requests("TEARDOWN");
    ui->btn_dis_cast->click();
    QTRY_VERIFY_WITH_TIMEOUT(requests("TEARDOWN") > teardowns, kWait);

    QTest::mouseClick(ui->btn_screen_select, Qt::LeftButton);
    QCOMPARE(getExtendScreenEnable(), 0);
    {
        QMutexLocker lock(&currentMonitorDeviceLock);
        QVERIFY(!currentMonitorDevice);
    }
    ui->btn_disconnect->click();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_device_list);
    const QJsonArray errors = m_rx.items("errors");
    QVERIFY2(errors.isEmpty(), QJsonDocument(errors).toJson(QJsonDocument::Compact).constData());
}

// Sharing minimises the window; the user brings it back as a task bar does, chooses View display
// screen in the options menu and confirms Disconnect; the receiver's screen is shown and the window
// hides. Closing the preview with its x brings the window back, shown and on the screen.
void TestMainWindowLab::previewFromARestoredCastAndBack()
{
    using platform::windows::ShowState;
    NorvaltMainWindow w;
    w.show();
    w.moveToCenter();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Ui::NorvaltMainWindow *ui = w.form();
    connectThroughTheList(w);
    if (QTest::currentTestFailed())
        return;
    const int frames = count("frames");
    ui->btn_start_cast->click();
    QTRY_VERIFY_WITH_TIMEOUT(count("frames") > frames, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(platform::windows::showState(w.winId()) == ShowState::Minimized, kWait);

    QVERIFY(platform::windows::bringToFront(w.winId()));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized() && platform::windows::showState(w.winId()) == ShowState::Normal, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QAction *viewScreen = nullptr;
    for (QAction *a : w.optionsMenu()->actions()) {
        if (a->text() == QCoreApplication::translate("NorvaltMainWindow", "str_tvMirror"))
            viewScreen = a;
    }
    QVERIFY(viewScreen);
    viewScreen->trigger();
    PreviewConfirmDialog *confirm = w.previewConfirm();
    QVERIFY(confirm);
    QVERIFY(QTest::qWaitForWindowExposed(confirm));
    const int teardowns = requests("TEARDOWN");
    QTest::mouseClick(confirm->findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(requests("TEARDOWN") > teardowns, kWait);
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_connect_success);

    desktop_preview *preview = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *p = qobject_cast<desktop_preview *>(top))
            preview = p;
    }
    QVERIFY(preview);
    QVERIFY(preview->isPreviewing());
    QVERIFY(QTest::qWaitForWindowExposed(preview, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(w.isHidden(), kWait);
    snap("preview");

    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btn_close")), Qt::LeftButton);
    QVERIFY(!preview->isPreviewing());
    QVERIFY(w.isVisible());
    // Shown as the window manager sees it: mapped and on the screen, not an icon.
    QVERIFY(QTest::qWaitForWindowExposed(&w, 10000));
    QCOMPARE(platform::windows::showState(w.winId()), ShowState::Normal);
    QVERIFY(!w.isMinimized());
    snap("after-preview");

    ui->btn_disconnect->click();
    QCOMPARE(ui->stackedWidget->currentWidget(), ui->page_device_list);
}

void TestMainWindowLab::receiverGoneBackToTheList_data()
{
    QTest::addColumn<QString>("how");
    // Code 2: the receiver takes no connection on 8121.
    QTest::newRow("refused") << QStringLiteral("refuse");
    // Code 17: the receiver stops answering on 8121 while connected.
    QTest::newRow("stops answering") << QStringLiteral("silent");
}

// The receiver refuses the connection or stops answering: the window goes back to the list and
// holds no connection any more, so connecting again works (a held one would refuse it).
void TestMainWindowLab::receiverGoneBackToTheList()
{
    QFETCH(QString, how);
    // Without a PIN, so that nothing else asks on 8121 first.
    QVERIFY(m_rx.ok({{"cmd", "set"}, {"flags", "200"}}));
    NorvaltMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Ui::NorvaltMainWindow *ui = w.form();
    QStringList pages;
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, this,
            [&] { pages << ui->stackedWidget->currentWidget()->objectName(); });
    const auto clickConnect = [&] {
        QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentWidget(), ui->page_device_list, kWait);
        QuorixDeviceItemWidget *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = ui->listWidget->count() < 1
                       ? nullptr
                       : qobject_cast<QuorixDeviceItemWidget *>(ui->listWidget->itemWidget(ui->listWidget->item(0))),
             row && row->record().flags == QLatin1String("200")),
            kWait);
        pages.clear();
        QTest::mouseClick(row->findChild<QPushButton *>(QStringLiteral("btnConnect")), Qt::LeftButton);
    };

    if (how == QLatin1String("refuse"))
        QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "service"}, {"refuse", true}}));
    clickConnect();
    if (QTest::currentTestFailed())
        return;
    if (how == QLatin1String("silent")) {
        QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentWidget(), ui->page_connect_success, kWait);
        QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "service"}, {"silent", true}}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!pages.isEmpty() && pages.last() == QLatin1String("page_device_list"), kWait);
    QVERIFY2(pages.contains(QStringLiteral("page_loading")), qPrintable(pages.join(QLatin1Char(' '))));
    QVERIFY(ui->btn_menu->isHidden());

    // A well-behaved receiver again: connecting works.
    QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "service"}}));
    clickConnect();
    QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentWidget(), ui->page_connect_success, kWait);
    ui->btn_disconnect->click();
    QVERIFY(m_rx.ok({{"cmd", "set"}, {"flags", "240"}}));
}

namespace {
// Datagrams the system dropped for want of room in a socket's buffer, in this namespace.
qint64 udpBufferDrops()
{
    QFile snmp(QStringLiteral("/proc/thread-self/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).startsWith("Udp:") || !lines.at(i + 1).startsWith("Udp:"))
            continue;
        const int column = lines.at(i).split(' ').indexOf("RcvbufErrors");
        return column < 0 ? -1 : lines.at(i + 1).split(' ').value(column).toLongLong();
    }
    return -1;
}

// Processor time the calling thread has used, in milliseconds.
qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bytes the heap holds for live allocations. Under the address sanitizer, whose quarantine keeps
// up to 256 MiB of freed blocks resident, its allocator's own count; elsewhere malloc's.
qint64 liveHeapBytes()
{
#ifdef __SANITIZE_ADDRESS__
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return qint64(mallinfo2().uordblks);
#endif
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}
}  // namespace

// A host on the LAN answers discovery with a new name in every datagram, as fast as the link
// goes: the window keeps answering, the list stays bounded, and the real receiver is listed again
// once the flood stops.
void TestMainWindowLab::discoveryFloodLeavesTheWindowAnswering()
{
    NorvaltMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Ui::NorvaltMainWindow *ui = w.form();
    QTRY_VERIFY_WITH_TIMEOUT(ui->listWidget->count() >= 1, kWait);
    QTest::qWait(1000);
    const qint64 rssBefore = residentKiB();
    const qint64 heapBefore = liveHeapBytes();

    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(LabReceiver::inReceiverNs(), {QStringLiteral(DISCOVERY_FLOOD_PROGRAM), "--to", LabReceiver::pcAddress(),
                                              "--count", "300000", "--ms", "5000"});
    QVERIFY(flood.waitForStarted(kWait));
    // The GUI thread's longest time away from its event loop while the flood runs: on the wall
    // clock for the log, and in the thread's own processor time for the check, which a busy
    // machine (the thread waiting for a processor) does not stretch.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    qint64 cpuAtTick = threadCpuMs();
    qint64 longestCpuGap = 0;
    int mostRows = 0;
    int mostRecent = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
        const qint64 cpu = threadCpuMs();
        longestCpuGap = qMax(longestCpuGap, cpu - cpuAtTick);
        cpuAtTick = cpu;
        mostRows = qMax(mostRows, ui->listWidget->count());
        mostRecent = qMax(mostRecent, ui->listWidget->recentCount());
    });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(flood.state() == QProcess::NotRunning, kWait);
    QTest::qWait(500);
    tick.stop();
    const QByteArray sent = flood.readAllStandardOutput().trimmed();
    qInfo("flood: %s; longest event-loop gap %lld ms (%lld ms of the thread's processor time); rows at most %d, "
          "recent at most %d; RSS %lld -> %lld KiB, live heap %lld -> %lld KiB",
          sent.constData(), longestGap, longestCpuGap, mostRows, mostRecent, rssBefore, residentKiB(),
          heapBefore / 1024, liveHeapBytes() / 1024);
    QVERIFY2(sent.startsWith("sent ") && sent.mid(5).toLongLong() > 10000, sent.constData());
    // Every reply comes from the receiver's one address: one row, one entry.
    QCOMPARE(mostRows, 1);
    QCOMPARE(mostRecent, 1);
    QVERIFY2(longestCpuGap < 1000, qPrintable(QString::number(longestCpuGap)));
    // What the flood leaves allocated, not what the sanitizer keeps of freed blocks.
    const qint64 heapGrowth = liveHeapBytes() - heapBefore;
    QVERIFY2(heapGrowth < 64 * 1024 * 1024, qPrintable(QString::number(heapGrowth)));
    auto row = [&] {
        return qobject_cast<QuorixDeviceItemWidget *>(ui->listWidget->itemWidget(ui->listWidget->item(0)));
    };
    QTRY_VERIFY_WITH_TIMEOUT(row() && row()->shownName() == QStringLiteral("Lab Receiver"), kWait);
}

// 250 hosts on the LAN (forged sender addresses) answer discovery unasked, some 60,000 replies a
// second, from 3 s before the window starts. The receiver answers only once the flood has filled
// the list. It is listed all the same while the flood goes on, and keeps its row.
void TestMainWindowLab::receiverListedThroughAFloodFromManySenders()
{
    constexpr int kFloodMs = 60000;
    QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "discovery"}, {"silent", true}}));
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(LabReceiver::inReceiverNs(), {QStringLiteral(DISCOVERY_FLOOD_PROGRAM), "--to", LabReceiver::pcAddress(),
                                              "--senders", "250", "--from", "10.213.0.3", "--rate", "60000", "--count",
                                              "10000000", "--ms", QString::number(kFloodMs), "--lead-ms", "3000"});
    QVERIFY(flood.waitForStarted(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(flood.canReadLine(), kWait);
    QCOMPARE(flood.readLine().trimmed(), QByteArray("flooding"));

    NorvaltMainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Ui::NorvaltMainWindow *ui = w.form();
    QuorixDeviceListView *list = ui->listWidget;
    auto listed = [&] {
        for (const DeviceInfo &row : list->rows()) {
            if (row.ip == m_rxIp)
                return true;
        }
        return false;
    };
    int mostRows = 0, floodRows = 0;
    // The flood's rows among the list's items. One batch can fill the list and give the receiver
    // a flood row's place at once, so besides the samples the items are counted before every
    // removal: the most the list ever held is seen, however the batches fall.
    auto noteFloodRows = [&] {
        int flood = 0;
        for (int i = 0; i < list->count(); ++i) {
            const auto *row = qobject_cast<QuorixDeviceItemWidget *>(list->itemWidget(list->item(i)));
            flood += row && row->record().name.startsWith(QLatin1String("flood ")) ? 1 : 0;
        }
        floodRows = qMax(floodRows, flood);
    };
    const QMetaObject::Connection beforeRemoval =
        connect(list->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, noteFloodRows);
    const auto unhook = qScopeGuard([&] { disconnect(beforeRemoval); });
    bool everListed = false, lost = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        mostRows = qMax(mostRows, list->count());
        noteFloodRows();
        lost = lost || (everListed && !listed());
        everListed = everListed || listed();
    });
    watch.start(10);
    QElapsedTimer sinceShown;
    sinceShown.start();
    const qint64 dropsBefore = udpBufferDrops();
    // Discovery runs from the window's construction, which a busy machine can make take seconds:
    // the receiver answers only once the list is seen full of the flood's rows, so it has to take
    // one of their places.
    QTRY_VERIFY_WITH_TIMEOUT(floodRows == devicelist::kMaxReceivers || flood.state() == QProcess::NotRunning, kFloodMs);
    QCOMPARE(floodRows, devicelist::kMaxReceivers);
    QVERIFY(!everListed);
    QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "discovery"}}));
    QTRY_VERIFY_WITH_TIMEOUT(everListed || flood.state() == QProcess::NotRunning, kFloodMs);
    qInfo("receiver listed %lld ms after the window was shown", sinceShown.elapsed());
    QVERIFY2(everListed, "the flood ended before the receiver was listed");
    QCOMPARE(flood.state(), QProcess::Running);  // listed while the flood goes on
    // It keeps its row while it answers four more sweeps, over two of the list's refreshes.
    const int probes = count("discovery");
    QTRY_VERIFY_WITH_TIMEOUT(count("discovery") >= probes + 8 || flood.state() == QProcess::NotRunning, kFloodMs);
    QCOMPARE(flood.state(), QProcess::Running);
    qInfo("%lld datagrams dropped for want of room in a socket's buffer", udpBufferDrops() - dropsBefore);
    QVERIFY(!lost);
    QVERIFY(mostRows <= devicelist::kMaxReceivers);
    flood.kill();
    flood.waitForFinished(kWait);
    QVERIFY(m_rx.ok({{"cmd", "script"}, {"port", "discovery"}}));
}

NORVALT_LAB_MAIN(TestMainWindowLab, labneeds::kReceiverSide)
#include "tst_mainwindowlab.moc"
