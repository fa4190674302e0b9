/*
 * Tests the one toast panel shared by the whole process: its size and place as plain calculations,
 * then its text, timing and fading on the real widget. The calculations take a screen rectangle
 * and need no window, while the widget tests go through Toast::instance() and may set a fake
 * monitor. As the same toast lives on from test to test, cleanup() hides it after each one. Timing
 * checks use lower bounds and generous upper limits, so a slow machine does not fail them.
 */
#include "ui/toast.h"

#include "platform/screen.h"

#include <QLabel>
#include <QThread>
#include <QtTest>

namespace {
// An upper limit in milliseconds, not a delay: the waits return as soon as their condition holds.
const int kWait = 20000;
}

class TestToast : public QObject
{
    Q_OBJECT
private slots:
    // First: no toast exists yet, so the worker's call is the one that makes it.
    void oneInstanceForAllThreads();
    void cleanup();
    void layout_data();
    void layout();
    void appliesLayoutOfPrimaryScreen();
    void fitText_data();
    void fitText();
    void longTextIsShownWhole_data();
    void longTextIsShownWhole();
    void showsThenHidesAfterItsTime();
    void newMessageReplacesTextAndRestartsTime();
    void newMessageStopsRunningFadeOut();
    void clickStartsFadeOutThenNewMessageStays();
    void touchStartsFadeOut();
    void workerThreadReachesToastThroughSignal();

private:
    // Ends once the toast is hidden. It keeps events running meanwhile, without which neither the
    // timer nor the fade would advance.
    void waitHidden(Toast *t)
    {
        QVERIFY(QTest::qWaitFor([&] { return !t->isVisible(); }, kWait));
        QTest::qWait(50);  // let the finished fade-out be deleted
    }
};

void TestToast::cleanup()
{
    // Removes the fake monitor, so the next test that shows the toast does not inherit its screen.
    platform::clearFakeMonitorLayout();
    Toast *t = Toast::instance();
    t->hide();
}

void TestToast::layout_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("pixels");
    // The rows fit a width of a fifth of the screen but at least 350, a height of a seventh of the
    // width and text of half the height. Here 1920 / 5 = 384, 384 / 7 = 54 and 54 / 2 = 27. The
    // panel is centred across, with two thirds of the free height above it: (1080 - 54) * 2 / 3 =
    // 684.
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QSize(384, 54) << QPoint(768, 684) << 27;
    // A fifth of 1366 is 273, so the minimum of 350 applies, and height and text size follow from
    // it: 50 and 25.
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QSize(350, 50) << QPoint(508, 478) << 25;
    QTest::newRow("1750 wide: the minimum") << QRect(0, 0, 1750, 1000) << QSize(350, 50) << QPoint(700, 633) << 25;
    QTest::newRow("2560x1440") << QRect(0, 0, 2560, 1440) << QSize(512, 73) << QPoint(1024, 911) << 36;
    QTest::newRow("3840x2160") << QRect(0, 0, 3840, 2160) << QSize(768, 109) << QPoint(1536, 1367) << 54;
    // The position is in desktop coordinates, so the screen's own offset is added: 1280 + 508 =
    // 1788.
    QTest::newRow("primary right of another") << QRect(1280, 0, 1366, 768) << QSize(350, 50) << QPoint(1788, 478) << 25;
    QTest::newRow("primary below another") << QRect(0, 1080, 1920, 1080) << QSize(384, 54) << QPoint(768, 1764) << 27;
}

void TestToast::layout()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QFETCH(int, pixels);
    const Toast::Layout l = Toast::layoutFor(screen);
    QCOMPARE(l.size, size);
    QCOMPARE(l.pos, pos);
    QCOMPARE(l.pixelSize, pixels);
}

void TestToast::oneInstanceForAllThreads()
{
    Toast *fromWorker = nullptr;
    QThread *worker = QThread::create([&] { fromWorker = Toast::instance(); });
    worker->start();
    // Waits with events running instead of blocking in wait(): the toast is made on this thread,
    // so the worker's call could not finish if this thread stood still.
    QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, kWait));
    delete worker;
    QVERIFY(fromWorker);
    // Made for the worker, on the GUI thread.
    QCOMPARE(fromWorker->thread(), QCoreApplication::instance()->thread());
    Toast *gui = Toast::instance();
    QCOMPARE(gui, fromWorker);
    QVERIFY(!gui->parent());
    QVERIFY(gui->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(gui->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(gui->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(gui->testAttribute(Qt::WA_AcceptTouchEvents));
}

void TestToast::appliesLayoutOfPrimaryScreen()
{
    // The primary screen is listed second and does not start at 0, so taking the first screen or
    // dropping the offset would give a wrong position.
    platform::setFakeMonitorLayout({{QStringLiteral("LEFT"), QRect(0, 0, 1280, 1024), false},
                                    {QStringLiteral("MAIN"), QRect(1280, 0, 1366, 768), true}});
    Toast *t = Toast::instance();
    // A minute is far longer than the checks take, so the toast cannot start to fade during them.
    t->showMessage(QStringLiteral("hello"), 60000);
    QCOMPARE(t->size(), QSize(350, 50));
    QCOMPARE(t->pos(), QPoint(1280 + 508, 478));
    QCOMPARE(t->findChild<QLabel *>(QStringLiteral("message"))->font().pixelSize(), 25);
    t->hide();
}

void TestToast::fitText_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    const QRect hd(0, 0, 1920, 1080);
    // 384 x 54 at (768, 684) is the panel's own layout on this screen; 60 px go to the label's
    // padding and the corners.
    QTest::newRow("fits: the layout as it is") << hd << 324 << 33 << QSize(384, 54) << QPoint(768, 684);
    // 430 + 60 = 490 is wider than 384, so the panel grows and is centred anew: (1920 - 490) / 2 =
    // 715. It is still one line, so height and top stay.
    QTest::newRow("one line, wider") << hd << 430 << 33 << QSize(490, 54) << QPoint(715, 684);
    // 90 % of 1920 is 1728, which leaves 1668 for text; 4000 / 1668 needs three lines. The height
    // becomes 20 + 99 = 119, and the top moves up to (1080 - 119) * 2 / 3 = 640.
    QTest::newRow("wider than 90 % of the screen: wraps")
        << hd << 4000 << 33 << QSize(1728, 20 + 3 * 33) << QPoint(96, 640);
    QTest::newRow("primary right of another")
        << QRect(1280, 0, 1366, 768) << 430 << 30 << QSize(490, 50) << QPoint(1280 + 438, 478);
}

void TestToast::fitText()
{
    QFETCH(QRect, screen);
    QFETCH(int, textWidth);
    QFETCH(int, lineHeight);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    const Toast::Layout l = Toast::fitText(screen, Toast::layoutFor(screen), textWidth, lineHeight);
    QCOMPARE(l.size, size);
    QCOMPARE(l.pos, pos);
    // Fitting changes only the box; the text is never made smaller to fit.
    QCOMPARE(l.pixelSize, Toast::layoutFor(screen).pixelSize);
}

// The label wraps and its box does not grow by itself: a text longer than the panel's line was
// cut off at the top and bottom.
void TestToast::longTextIsShownWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << QStringLiteral("hello");
    QTest::newRow("the notice in English") << QStringLiteral("The chosen window is no longer open");
    QTest::newRow("German") << QStringLiteral("Das gewählte Fenster ist nicht mehr geöffnet");
    QTest::newRow("a paragraph") << QString(QStringLiteral("a long message that goes on ")).repeated(12);
}

void TestToast::longTextIsShownWhole()
{
    QFETCH(QString, text);
    platform::setFakeMonitorLayout({{QStringLiteral("MAIN"), QRect(0, 0, 1920, 1080), true}});
    Toast *t = Toast::instance();
    t->showMessage(text, 60000);
    auto *label = t->findChild<QLabel *>(QStringLiteral("message"));
    // The wrapped text needs no more height than the label has, so nothing is cut off. It is
    // retried because the label may get its final size only after events have run.
    QTRY_VERIFY2_WITH_TIMEOUT(
        label->heightForWidth(label->width()) <= label->height(),
        qPrintable(
            QStringLiteral("needs %1 px, has %2").arg(label->heightForWidth(label->width())).arg(label->height())),
        2000);
    QVERIFY(t->width() <= 1920 * 9 / 10);
    // One pixel of play, since QRect::center() rounds: a panel 384 wide at 768 has its centre at
    // 959, not 960.
    QVERIFY(t->geometry().center().x() - 960 <= 1 && 960 - t->geometry().center().x() <= 1);
    t->hide();
}

void TestToast::showsThenHidesAfterItsTime()
{
    Toast *t = Toast::instance();
    QElapsedTimer clock;
    clock.start();
    t->showMessage(QStringLiteral("short"), 300);
    QVERIFY(t->isVisible());
    QCOMPARE(t->text(), QStringLiteral("short"));
    // The toast stays partly transparent, so the test waits for about 0.7 and not for full
    // opacity.
    QVERIFY(QTest::qWaitFor([&] { return t->windowOpacity() > 0.69; }, kWait));
    waitHidden(t);
    // 300 ms of showing plus 350 ms of fading out, less 20 ms for timer rounding. The clock starts
    // before the message, so a slow start can only add to it.
    QVERIFY(clock.elapsed() >= 300 + 350 - 20);
}

void TestToast::newMessageReplacesTextAndRestartsTime()
{
    Toast *t = Toast::instance();
    t->showMessage(QStringLiteral("first"), 600);
    // Leaves 200 ms of the first message's time, which would end well inside the second message's
    // time if its timer were not restarted.
    QTest::qWait(400);
    QElapsedTimer clock;
    clock.start();
    t->showMessage(QStringLiteral("second"), 1500);
    QCOMPARE(t->text(), QStringLiteral("second"));
    // The first message's time (600 ms) is over long before the second's.
    QTest::qWait(700);
    // If the wait itself ran late, the second message may rightly be close to its end, so
    // visibility then proves nothing and is not checked.
    if (clock.elapsed() < 1400)  // the check itself came in time
        QVERIFY(t->isVisible());
    waitHidden(t);
    QVERIFY(clock.elapsed() >= 1500 + 350 - 20);
}

void TestToast::newMessageStopsRunningFadeOut()
{
    Toast *t = Toast::instance();
    t->showMessage(QStringLiteral("going"), 100);
    QVERIFY(QTest::qWaitFor([&] { return t->fadingOut(); }, kWait));
    t->showMessage(QStringLiteral("staying"), 60000);
    QVERIFY(!t->fadingOut());
    // If the stopped fade could still finish, it would hide the new message within this time.
    QTest::qWait(800);  // longer than a fade
    QVERIFY(t->isVisible());
    QCOMPARE(t->text(), QStringLiteral("staying"));
    QVERIFY(QTest::qWaitFor([&] { return t->windowOpacity() > 0.69; }, kWait));
}

void TestToast::clickStartsFadeOutThenNewMessageStays()
{
    Toast *t = Toast::instance();
    t->showMessage(QStringLiteral("click me"), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(t));
    // With a minute on the timer, only the click can have started the fade.
    QTest::mouseClick(t, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(t->fadingOut());
    waitHidden(t);

    t->showMessage(QStringLiteral("a"), 60000);
    // The right button closes the toast as well, and a new message must win over a fade begun by a
    // click just as over one begun by the timer.
    QTest::mouseClick(t, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(t->fadingOut());
    t->showMessage(QStringLiteral("b"), 60000);
    QTest::qWait(800);
    QVERIFY(t->isVisible());
    QCOMPARE(t->text(), QStringLiteral("b"));
}

void TestToast::touchStartsFadeOut()
{
    Toast *t = Toast::instance();
    t->showMessage(QStringLiteral("touch me"), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(t));
    QTouchDevice *device = QTest::createTouchDevice();
    // The press is sent when the temporary sequence object is destroyed at the end of the
    // statement, so press and release reach the toast as two separate events.
    QTest::touchEvent(t, device).press(0, QPoint(10, 10), static_cast<QWidget *>(t));
    // A hidden toast counts too, as a short fade may be over before the condition is looked at
    // again.
    QVERIFY(QTest::qWaitFor([&] { return t->fadingOut() || !t->isVisible(); }, kWait));
    QTest::touchEvent(t, device).release(0, QPoint(10, 10), static_cast<QWidget *>(t));
    waitHidden(t);
}

void TestToast::workerThreadReachesToastThroughSignal()
{
    Toast *t = Toast::instance();
    // A worker must not touch a widget directly; the signal hands the text over to the GUI thread,
    // where the toast lives.
    QThread *worker = QThread::create([t] { emit t->showMessageSignal(QStringLiteral("from worker"), 60000); });
    worker->start();
    // Runs events until the message has arrived, and only then joins the worker.
    QVERIFY(QTest::qWaitFor([&] { return t->text() == QLatin1String("from worker") && t->isVisible(); }, kWait));
    worker->wait();
    delete worker;
    // toast() is the 2000 ms default.
    QElapsedTimer clock;
    clock.start();
    t->toast(QStringLiteral("default time"));
    QCOMPARE(t->text(), QStringLiteral("default time"));
    waitHidden(t);
    // 2000 + 350 - 20 = 2330 ms at least, which also shows that the minute left from the worker's
    // message was replaced.
    QVERIFY(clock.elapsed() >= 2000 + 350 - 20);
}

QTEST_MAIN(TestToast)
#include "tst_toast.moc"
