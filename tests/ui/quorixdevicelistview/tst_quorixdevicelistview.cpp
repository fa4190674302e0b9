/*
 * Drives the device list from outside: records go in through addDevices(), direct calls to
 * updateNetwork() act as ticks of its timer, and the results are read from rows(), the row widgets
 * and the connect signal. Each test builds a list of its own, and those that count ticks stop the
 * timer first so that no extra tick ages a row. The PC's address and the PIN prompt are supplied
 * as lambdas, so no network or dialog is needed. A click on a row without a PIN leads straight to
 * connect_device_signal, while one with a PIN has to pass the prompt first.
 */
#include "ui/quorixdeviceitemwidget.h"
#include "ui/quorixdevicelistview.h"

#include "platform/screen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <QtTest>

namespace {

DeviceInfo rec(const QString &name, const QString &ip, const QString &flags = QStringLiteral("0"))
{
    DeviceInfo d;
    d.name = name;
    d.ip = ip;
    d.flags = flags;
    return d;
}

// Null when the item's widget is not a QuorixDeviceItemWidget; the random test checks for that
// before it uses the row.
QuorixDeviceItemWidget *rowWidget(QuorixDeviceListView &list, int row)
{
    return qobject_cast<QuorixDeviceItemWidget *>(list.itemWidget(list.item(row)));
}

// The names in row order, so one comparison covers count, order and text. A long name comes back
// in its elided form.
QStringList shownNames(QuorixDeviceListView &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << rowWidget(list, i)->shownName();
    return out;
}

}  // namespace

// QTest runs the private slots in the order they are declared; a slot ending in _data only fills
// the table for the test it is named after.
class TestQuorixDeviceListView : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void construction();
    void batchesKeepRowWidgets();
    void changedRowIsReplaced();
    void ticksAgeRowsAndWatchTheAddress();
    void namesArePlainTextAndElided();
    void rowSizesFollowTheScreen();
    void connectWithoutPin();
    void connectWithPin_data();
    void connectWithPin();
    void rowRemovedWhilePinDialogRuns();
    void listDeletedWhilePinDialogRuns();
    void randomBatchesKeepRowsAndItemsAligned();
};

// Runs after each test and each data row, failed ones too, so the fake monitor of
// rowSizesFollowTheScreen() cannot change the sizes seen by a later test.
void TestQuorixDeviceListView::cleanup()
{
    platform::clearFakeMonitorLayout();
}

void TestQuorixDeviceListView::construction()
{
    QuorixDeviceListView list;
    QCOMPARE(list.selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(list.focusPolicy(), Qt::NoFocus);
    QCOMPARE(list.styleSheet(), QStringLiteral("QListWidget::item { border-bottom: 1px solid #F0F0F0; }"));
    QVERIFY(list.refreshTimer()->isActive());
    QCOMPARE(list.refreshTimer()->interval(), 4000);
    QVERIFY(!list.refreshTimer()->isSingleShot());
    QCOMPARE(list.count(), 0);
}

void TestQuorixDeviceListView::batchesKeepRowWidgets()
{
    QuorixDeviceListView list;
    const DeviceInfoList first{rec("A", "10.0.0.5"), rec("B", "10.0.0.6")};
    list.addDevices(&first);
    QCOMPARE(list.count(), 2);
    // A QPointer turns null when its widget is deleted, so the comparisons below fail if a row was
    // rebuilt, even at the same memory address.
    QPointer<QuorixDeviceItemWidget> a = rowWidget(list, 0);
    QPointer<QuorixDeviceItemWidget> b = rowWidget(list, 1);
    // The same records in another order, with A twice: neither the order of a batch nor a
    // duplicate may move, rebuild or add a row.
    const DeviceInfoList again{rec("B", "10.0.0.6"), rec("A", "10.0.0.5"), rec("A", "10.0.0.5")};
    list.addDevices(&again);
    QCOMPARE(list.count(), 2);
    QCOMPARE(rowWidget(list, 0), a.data());
    QCOMPARE(rowWidget(list, 1), b.data());
    QCOMPARE(shownNames(list), (QStringList{"A", "B"}));
    // A null batch is accepted and leaves the rows as they are.
    list.addDevices(nullptr);
    QCOMPARE(list.count(), 2);
}

void TestQuorixDeviceListView::changedRowIsReplaced()
{
    QuorixDeviceListView list;
    const DeviceInfoList first{rec("A", "10.0.0.5"), rec("B", "10.0.0.6")};
    list.addDevices(&first);
    // A PIN bit appears: the row is made anew at the end, and its button now asks for the PIN.
    const DeviceInfoList pin{rec("A", "10.0.0.5", "40")};
    list.addDevices(&pin);
    QCOMPARE(list.count(), 2);
    // The records move together with the items: A left index 0, B moved up, and A's new record
    // stands at index 1.
    QCOMPARE(list.rows().at(1).flags, QStringLiteral("40"));
    QCOMPARE(shownNames(list), (QStringList{"B", "A"}));
    // The spy has to watch the new widget at row 1, as A's earlier one has been replaced. The
    // fourth argument of the request says whether a PIN is needed.
    QSignalSpy requests(rowWidget(list, 1), &QuorixDeviceItemWidget::connect_device);
    rowWidget(list, 1)->findChild<QPushButton *>("btnConnect")->click();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(3).toBool(), true);
    // A new name at the same address.
    const DeviceInfoList renamed{rec("B2", "10.0.0.6")};
    // The address identifies a row, so B2 takes the place of B instead of joining it. The new row
    // again goes to the end: B, A becomes A, B2.
    list.addDevices(&renamed);
    QCOMPARE(shownNames(list), (QStringList{"A", "B2"}));
}

void TestQuorixDeviceListView::ticksAgeRowsAndWatchTheAddress()
{
    QuorixDeviceListView list;
    list.refreshTimer()->stop();
    QString address = QStringLiteral("10.213.0.1");
    // Captured by reference, so assigning to address below changes what the next tick reads.
    list.setAddressSource([&] { return address; });
    const DeviceInfoList ab{rec("A", "10.0.0.5"), rec("B", "10.0.0.6")};
    list.addDevices(&ab);
    list.updateNetwork();  // 1: stores the address, never clears
    QCOMPARE(list.count(), 2);
    list.updateNetwork();  // 2: refresh; both were heard
    QCOMPARE(list.count(), 2);
    // Only B reports between the refreshes at ticks 2 and 4. Tick 3 is odd and drops nothing, so A
    // stays until tick 4 finds it unheard.
    const DeviceInfoList b{rec("B", "10.0.0.6")};
    list.addDevices(&b);
    list.updateNetwork();  // 3
    QCOMPARE(list.count(), 2);
    list.updateNetwork();  // 4: A is gone
    QCOMPARE(shownNames(list), QStringList{"B"});
    // The PC's address changes: the list empties at once, on any tick.
    list.addDevices(&ab);
    // The text differs from the stored address, and that alone empties the list. Tick 5 is not a
    // refresh tick, which shows that the address is compared on odd ticks too.
    address = QStringLiteral("UNKNOWN IP");
    list.updateNetwork();  // 5
    QCOMPARE(list.count(), 0);
    QVERIFY(list.rows().isEmpty());
    list.addDevices(&ab);
    list.updateNetwork();  // 6: refresh keeps them (heard since the clear)
    QCOMPARE(list.count(), 2);
}

void TestQuorixDeviceListView::namesArePlainTextAndElided()
{
    QuorixDeviceListView list;
    // A device chooses its own name, so markup in it must stay literal: read as rich text, the
    // label would show a bold TV and treat the rest as an image.
    const QString markup = QStringLiteral("<b>TV</b><img src=\"http://10.0.0.9/x.png\">");
    const QString longName = QString(200, QLatin1Char('W'));
    const DeviceInfoList batch{rec(markup, "10.0.0.5"), rec(longName, "10.0.0.6"), rec("Short", "10.0.0.7")};
    list.addDevices(&batch);
    auto *label = rowWidget(list, 0)->findChild<QLabel *>("name");
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Only the start is compared, because the end of this name may be elided.
    QVERIFY(label->text().startsWith(QStringLiteral("<b>TV</b>")));
    const QString elided = rowWidget(list, 1)->shownName();
    QVERIFY(elided.endsWith(QChar(0x2026)));
    QVERIFY(elided.size() < longName.size());
    // Measured with the label's own font, as the pixel width of the same text changes with the
    // font. 310 is the widest a name may be.
    QVERIFY(QFontMetrics(rowWidget(list, 1)->findChild<QLabel *>("name")->font()).horizontalAdvance(elided) <= 310);
    QCOMPARE(rowWidget(list, 2)->shownName(), QStringLiteral("Short"));
    // This test installs no translation, so the button shows the text key itself.
    QCOMPARE(rowWidget(list, 2)->findChild<QPushButton *>("btnConnect")->text(), QStringLiteral("str_connect"));
}

void TestQuorixDeviceListView::rowSizesFollowTheScreen()
{
    // Has to come before the list is built, since the row height is checked while the list is
    // still empty.
    platform::setFakeMonitorLayout({{QStringLiteral("BIG"), QRect(0, 0, 3840, 2160), true}});
    QuorixDeviceListView list;
    QCOMPARE(list.rowHeight(), 160);
    const DeviceInfoList batch{rec("A", "10.0.0.5")};
    list.addDevices(&batch);
    QCOMPARE(list.item(0)->sizeHint(), QSize(160, 160));
    QCOMPARE(rowWidget(list, 0)->findChild<QLabel *>("name")->font().pixelSize(), 44);
    QCOMPARE(rowWidget(list, 0)->findChild<QPushButton *>("btnConnect")->font().pixelSize(), 44);
}

void TestQuorixDeviceListView::connectWithoutPin()
{
    QuorixDeviceListView list;
    int prompts = 0;
    // Accepts at once and counts, so a prompt shown by mistake would still let the signals through
    // and be caught only by the count at the end.
    list.setPinPrompt([&](const QString &) {
        ++prompts;
        return true;
    });
    // "xyz" is not a number: such a row must still connect, with no PIN asked and the flag in the
    // signal false.
    const DeviceInfoList batch{rec("Office", "10.0.0.6", "200"), rec("Bad", "10.0.0.7", "xyz")};
    list.addDevices(&batch);
    QSignalSpy spy(&list, &QuorixDeviceListView::connect_device_signal);
    rowWidget(list, 0)->findChild<QPushButton *>("btnConnect")->click();
    rowWidget(list, 1)->findChild<QPushButton *>("btnConnect")->click();
    QCOMPARE(spy.size(), 2);
    // The arguments are address, flag and name. The flag is true for "200" and false for the
    // unreadable flags.
    QCOMPARE(spy.at(0), (QList<QVariant>{"10.0.0.6", true, "Office"}));
    QCOMPARE(spy.at(1), (QList<QVariant>{"10.0.0.7", false, "Bad"}));
    QCOMPARE(prompts, 0);
}

void TestQuorixDeviceListView::connectWithPin_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("PIN accepted") << true;
    QTest::newRow("PIN refused or dialog closed") << false;
}

void TestQuorixDeviceListView::connectWithPin()
{
    QFETCH(bool, accepted);
    QuorixDeviceListView list;
    QStringList asked;
    list.setPinPrompt([&](const QString &ip) {
        asked << ip;
        return accepted;
    });
    // Read as hex, 240 is 200 plus 40: the 40 part asks for the PIN, and the 200 part makes the
    // flag in the signal true.
    const DeviceInfoList batch{rec("Living room", "10.0.0.5", "240")};
    list.addDevices(&batch);
    QSignalSpy spy(&list, &QuorixDeviceListView::connect_device_signal);
    auto *button = rowWidget(list, 0)->findChild<QPushButton *>("btnConnect");
    // click() returns before the prompt has run, as the prompt is called later from the event
    // loop. Both clicks therefore fall before it, and only one question may follow.
    button->click();
    button->click();  // a second click before the dialog opens asks once
    QTRY_COMPARE(asked.size(), 1);
    QCOMPARE(asked.first(), QStringLiteral("10.0.0.5"));
    // A refused PIN must produce no signal, and that can only be seen by giving a wrong one time
    // to arrive.
    QTest::qWait(50);
    QCOMPARE(spy.size(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(spy.at(0), (QList<QVariant>{"10.0.0.5", true, "Living room"}));
    QCOMPARE(list.count(), 1);
    // Once the dialog is closed, the next click asks again.
    button->click();
    QTRY_COMPARE(asked.size(), 2);
}

// The PIN dialog runs an event loop of its own; the refresh may drop the row whose button was
// clicked while it is open. Nothing of the row may be used after that (ASan watches).
void TestQuorixDeviceListView::rowRemovedWhilePinDialogRuns()
{
    QuorixDeviceListView list;
    list.refreshTimer()->stop();
    list.setAddressSource([] { return QStringLiteral("10.213.0.1"); });
    const DeviceInfoList batch{rec("Living room", "10.0.0.5", "40"), rec("Office", "10.0.0.6")};
    list.addDevices(&batch);
    QPointer<QuorixDeviceItemWidget> row = rowWidget(list, 0);
    // Stands in for the dialog and stays inside the prompt until the row that asked for it is
    // gone.
    list.setPinPrompt([&](const QString &) {
        // Two refreshes without an answer from the receiver, then a new batch, all inside the
        // dialog's own event loop, as the timer and discovery would deliver them.
        QEventLoop loop;
        // The zero timer fires only once loop.exec() runs, so the changes arrive in the nested
        // loop. Tick 1 stores the address, tick 2 still counts both rows as heard, and tick 4
        // drops them, which leaves Kitchen alone.
        QTimer::singleShot(0, &loop, [&] {
            list.updateNetwork();
            list.updateNetwork();
            list.updateNetwork();
            list.updateNetwork();
            const DeviceInfoList other{rec("Kitchen", "10.0.0.7")};
            list.addDevices(&other);
            loop.quit();
        });
        loop.exec();
        // Carries out pending deleteLater() calls now, so a row dropped that way is destroyed
        // before the prompt returns and not at some later time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    });
    QSignalSpy spy(&list, &QuorixDeviceListView::connect_device_signal);
    QTest::mouseClick(row->findChild<QPushButton *>("btnConnect"), Qt::LeftButton);
    QTRY_COMPARE(spy.size(), 1);
    // The signal still carries the clicked row's values although the row has left the list, so
    // they must have been copied before the prompt ran.
    QCOMPARE(spy.at(0), (QList<QVariant>{"10.0.0.5", false, "Living room"}));
    QTRY_VERIFY(row.isNull());
    QCOMPARE(shownNames(list), QStringList{"Kitchen"});
}

void TestQuorixDeviceListView::listDeletedWhilePinDialogRuns()
{
    auto *list = new QuorixDeviceListView;
    const DeviceInfoList batch{rec("Living room", "10.0.0.5", "40")};
    list->addDevices(&batch);
    bool asked = false;
    list->setPinPrompt([&](const QString &) {
        asked = true;
        // The list goes away inside its own prompt, so the code that called the prompt must not
        // touch the list once it returns. From here on the test looks only at asked.
        delete list;
        return true;
    });
    rowWidget(*list, 0)->findChild<QPushButton *>("btnConnect")->click();
    QTRY_VERIFY(asked);
    // Lets events still queued at the deletion run, so a late use of the list would happen within
    // this test.
    QTest::qWait(20);
}

// Rows, items and row widgets stay index-aligned whatever discovery reports; one row per address.
void TestQuorixDeviceListView::randomBatchesKeepRowsAndItemsAligned()
{
    QuorixDeviceListView list;
    list.refreshTimer()->stop();
    QString address = QStringLiteral("10.213.0.1");
    list.setAddressSource([&] { return address; });
    // The environment variable fixes the seed; otherwise each run draws a new one, which the
    // failure messages below print.
    const quint32 seed = qEnvironmentVariableIsSet("NORVALT_FUZZ_SEED")
                             ? quint32(qEnvironmentVariableIntValue("NORVALT_FUZZ_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    const QStringList names{"A", "B", "<i>C</i>", QString(80, QLatin1Char('D')), ""};
    // Besides plain values these hold text that is no number, an empty string and a value with the
    // highest of 32 bits set, which does not fit a signed int.
    const QStringList flags{"0", "40", "240", "zz", "80000040", ""};
    for (int round = 0; round < 400; ++round) {
        // Of the ten values 0 to 6 add a batch, 7 and 8 tick, and 9 picks an address before it
        // ticks. The pick may repeat the current address, which then clears nothing.
        const int what = rng.bounded(10);
        if (what < 7) {
            DeviceInfoList batch;
            // Zero to five records on six addresses: empty batches occur, and one batch can name
            // an address twice with different names or flags.
            for (int i = rng.bounded(6); i > 0; --i)
                batch << rec(names.at(rng.bounded(names.size())), QStringLiteral("10.0.0.%1").arg(rng.bounded(6)),
                             flags.at(rng.bounded(flags.size())));
            list.addDevices(&batch);
        } else if (what < 9) {
            list.updateNetwork();
        } else {
            address = rng.bounded(2) ? QStringLiteral("10.213.0.1") : QStringLiteral("UNKNOWN IP");
            list.updateNetwork();
        }
        // Checked after every round, so a failure points at the step that broke the alignment and
        // not at a later one.
        QCOMPARE(list.count(), list.rows().size());
        QSet<QString> addresses;
        for (int i = 0; i < list.count(); ++i) {
            QuorixDeviceItemWidget *row = rowWidget(list, i);
            QVERIFY2(row, qPrintable(QStringLiteral("seed %1").arg(seed)));
            QVERIFY(row->record() == list.rows().at(i));
            QVERIFY2(!addresses.contains(row->record().ip), qPrintable(QStringLiteral("seed %1").arg(seed)));
            addresses.insert(row->record().ip);
        }
    }
}

QTEST_MAIN(TestQuorixDeviceListView)
#include "tst_quorixdevicelistview.moc"
