// The preview window on the lab's X display against the fake receiver: pictures shown, touches
// mapped from the picture, the title bar's drag, the toolbar's keys, full screen and back, and
// the life cycle with the main window.

#include "receiver/desktop_eventhelper.h"
#include "receiver/desktop_preview.h"
#include "receiver/desktop_preview_toolbar.h"
#include "tests/peers/fakereceiver/fakereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/manualclock.h"
#include "platform/screen.h"
#include "platform/windows.h"
#include "receiver/previewdecoder.h"
#include "tests/support/testpictures.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QWindow>
#include <QX11Info>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace fakereceiver;

namespace {

ManualClock g_clock;  // the move throttle's
LogCapture *g_log = nullptr;

QStringList touches(const FakeReceiver &rx)
{
    QStringList out;
    for (const ServiceMessage &m : rx.serviceMessages())
        out << m.keyword + QLatin1Char(' ') + m.lines.join(QLatin1Char(' '));
    return out;
}

// A move with the button held, as the window gets it while a button is down.
void sendMove(QWidget *w, const QPoint &pos, const QPoint &global)
{
    QMouseEvent e(QEvent::MouseMove, pos, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void sendMove(QWidget *w, const QPoint &pos)
{
    sendMove(w, pos, w->mapToGlobal(pos));
}

bool hasPicture(const QLabel *label)
{
    return label->pixmap() && !label->pixmap()->isNull();
}

// Whether the window asks the window manager to map it as an icon (the initial state of its
// WM_HINTS).
bool asksToStartIconic(unsigned long id)
{
    XWMHints *hints = XGetWMHints(QX11Info::display(), id);
    const bool iconic = hints && (hints->flags & StateHint) && hints->initial_state == IconicState;
    if (hints)
        XFree(hints);
    return iconic;
}

QString shotDir()
{
    const QString dir = qEnvironmentVariable("NORVALT_SHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

class TestDesktopPreview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void constructedHiddenAndCentred();
    void placedOnThePrimaryMonitor();
    void showsTheReceiversScreen();
    void touchesMappedFromThePicture();
    void pressDecidesTheGesture();
    void toolbarKeysAndSliding();
    void fullScreenRoundTrip();
    void closingStopsThePreview();
    void restoredByTheWindowManagerOpensAgainOnTheScreen();
    void anotherAddressRestarts();
    void backlogDecodesOnlyTheNewest();
    void realDragMovesTheWindow();

private:
    std::unique_ptr<FakeReceiver> rx;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<desktop_preview> preview;
    QLabel *picture = nullptr;

    bool startAndWaitForConnection();
};

void TestDesktopPreview::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the lab's X display");
    g_log = installLogCapture();
    // Dressed as in the program: its style sheet and font.
    QFile css(QStringLiteral(":/res/res/blue.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    auto *translator = new QTranslator(qApp);
    QVERIFY(translator->load(QStringLiteral(":/res/res/en.qm")));
    QCoreApplication::installTranslator(translator);
}

void TestDesktopPreview::init()
{
    rx.reset(new FakeReceiver(QStringLiteral("127.0.19.31")));
    QVERIFY2(rx->start(), qPrintable(rx->errorString()));
    mainWindow.reset(new QWidget);
    mainWindow->setWindowTitle(QStringLiteral("main"));
    mainWindow->resize(300, 200);
    mainWindow->show();
    preview.reset(new desktop_preview);
    preview->setMainWindow(mainWindow.get());
    picture = preview->findChild<QLabel *>(QStringLiteral("imageLabel"));
    QVERIFY(picture);
    g_clock.set(0);
    desktop_eventhelper::setMoveClock(g_clock);
}

void TestDesktopPreview::cleanup()
{
    preview->stopPreview();
    preview.reset();
    mainWindow.reset();
    rx.reset();
}

bool TestDesktopPreview::startAndWaitForConnection()
{
    preview->startPreview(QStringLiteral("127.0.19.31"));
    return rx->waitForOpenConnection(Port::Service, 20000) && QTest::qWaitForWindowExposed(preview.get(), 20000);
}

void TestDesktopPreview::constructedHiddenAndCentred()
{
    QVERIFY(!preview->isVisible());
    QVERIFY(!preview->isPreviewing());
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(preview->geometry(), QRect((screen.width() - 960) / 2, (screen.height() - 580) / 2, 960, 580));
    QVERIFY(preview->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(picture->text(), QStringLiteral("Loading..."));
    // The title is the product's name, never the translation key.
    QCOMPARE(preview->windowTitle(), QStringLiteral("Kestrelink"));
    QCOMPARE(preview->findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Kestrelink"));
    auto *toolbar = preview->findChild<desktop_preview_toolbar *>();
    QVERIFY(toolbar && toolbar->isHidden());
    QCOMPARE(toolbar->size(), QSize(75, 365));

    // Every image a style sheet of the window names is in the resources (hidden buttons too).
    static const QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
    QStringList sheets{preview->styleSheet()};
    for (const QWidget *w : preview->findChildren<QWidget *>())
        sheets << w->styleSheet();
    sheets << QStringLiteral("QPushButton#btn_resize {border-image: url(:/res/res/menu_normal.png);}");
    int images = 0;
    for (const QString &sheet : sheets) {
        for (auto it = url.globalMatch(sheet); it.hasNext();) {
            const QString path = it.next().captured(1);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            ++images;
        }
    }
    QVERIFY(images >= 15);
}

// The primary monitor to the right of another: the window opens there, and comes back there from
// full screen.
void TestDesktopPreview::placedOnThePrimaryMonitor()
{
    platform::setFakeMonitorLayout({{QStringLiteral("LEFT"), QRect(0, 0, 960, 1080), false},
                                    {QStringLiteral("MAIN"), QRect(960, 0, 960, 1080), true}});
    desktop_preview placed;
    QCOMPARE(placed.geometry(), QRect(960, 250, 960, 580));
    placed.setGeometry(0, 0, 960, 580);
    QMetaObject::invokeMethod(&placed, "showNormalWindow");
    platform::clearFakeMonitorLayout();
    QCOMPARE(placed.geometry(), QRect(960, 250, 960, 580));
}

void TestDesktopPreview::showsTheReceiversScreen()
{
    QVERIFY(startAndWaitForConnection());
    QVERIFY(preview->isPreviewing());
    QVERIFY(!mainWindow->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(picture), 20000);
    // The fake's picture is 640 x 360, stretched over the 960 x 540 picture area.
    QCOMPARE(picture->pixmap()->size(), QSize(640, 360));
    QCOMPARE(picture->geometry(), QRect(0, 40, 960, 540));
    QTest::qWait(300);
    const QString file = shotDir() + QStringLiteral("/preview-window.png");
    QVERIFY(preview->grab().save(file));
    qInfo("preview window written to %s", qPrintable(file));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 shotDir() + QStringLiteral("/preview-screen.png")});

    preview->stopPreview();
    QVERIFY(!preview->isVisible());
    QVERIFY(!preview->isPreviewing());
    QVERIFY(mainWindow->isVisible());
    QCOMPARE(picture->text(), QStringLiteral("Loading..."));
    QVERIFY(!hasPicture(picture));
    // Pictures still on their way from the stopped loader never show.
    QTest::qWait(500);
    QVERIFY(!hasPicture(picture));
}

void TestDesktopPreview::touchesMappedFromThePicture()
{
    QVERIFY(startAndWaitForConnection());
    // A click on the picture at window position (480, 310): picture position (480, 270) on
    // 960 x 540, the receiver's (640, 360).
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(480, 270));
    g_clock.set(1000);
    sendMove(picture, QPoint(490, 270));  // starts the move clock only
    g_clock.set(1020);
    sendMove(picture, QPoint(500, 270));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(500, 270));
    QVERIFY(rx->waitForServiceMessage(QStringLiteral("MIRRORTOUCHEVENT"), 20000, 3));
    QCOMPARE(touches(*rx), QStringList({"MIRRORTOUCHEVENT 0 {640,360}", "MIRRORTOUCHEVENT 2 {666,360}",
                                        "MIRRORTOUCHEVENT 1 {666,360}"}));
    QVERIFY(rx->protocolErrors().isEmpty());
}

void TestDesktopPreview::pressDecidesTheGesture()
{
    QVERIFY(startAndWaitForConnection());
    // A drag that starts in the title bar moves the window and sends nothing, also when it
    // crosses the picture.
    const QPoint before = preview->pos();
    const QPoint origin = preview->mapToGlobal(QPoint(0, 0));
    QTest::mousePress(preview.get(), Qt::LeftButton, {}, QPoint(200, 20));
    sendMove(preview.get(), QPoint(260, 60), origin + QPoint(260, 60));
    sendMove(preview.get(), QPoint(250, 300), origin + QPoint(250, 300));
    QTest::mouseRelease(preview.get(), Qt::LeftButton, {}, QPoint(250, 300));
    QTRY_COMPARE_WITH_TIMEOUT(preview->pos(), before + QPoint(50, 280), 20000);

    // A drag that starts on the picture stays a touch when it crosses the title bar: the moves
    // above the picture have negative y.
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(96, 54));
    g_clock.set(5000);
    sendMove(picture, QPoint(96, 20));
    g_clock.set(5020);
    sendMove(picture, QPoint(96, -27));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(96, -27));
    QVERIFY(rx->waitForServiceMessage(QStringLiteral("MIRRORTOUCHEVENT"), 20000, 3));
    QTest::qWait(200);
    QCOMPARE(touches(*rx), QStringList({"MIRRORTOUCHEVENT 0 {128,72}", "MIRRORTOUCHEVENT 2 {128,-36}",
                                        "MIRRORTOUCHEVENT 1 {128,-36}"}));
    QTRY_COMPARE_WITH_TIMEOUT(preview->pos(), before + QPoint(50, 280), 5000);
}

void TestDesktopPreview::toolbarKeysAndSliding()
{
    QVERIFY(startAndWaitForConnection());
    auto *arrow = preview->findChild<QPushButton *>(QStringLiteral("btn_arrow"));
    auto *toolbar = preview->findChild<desktop_preview_toolbar *>();
    QVERIFY(arrow && toolbar);
    QTRY_VERIFY(arrow->isVisible());
    QCOMPARE(arrow->geometry(), QRect(960 - 45, 290 - 49, 45, 99));

    QTest::mouseClick(arrow, Qt::LeftButton);
    QVERIFY(toolbar->isVisible());
    QVERIFY(!arrow->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(toolbar->pos(), QPoint(960 - 75, (580 - 365) / 2), 5000);

    QTest::mouseClick(toolbar->findChild<QPushButton *>(QStringLiteral("btnBack")), Qt::LeftButton);
    QTest::mouseClick(toolbar->findChild<QPushButton *>(QStringLiteral("btnHome")), Qt::LeftButton);
    QVERIFY(rx->waitForServiceMessage(QStringLiteral("KEYEVENT"), 20000, 2));
    QCOMPARE(touches(*rx), QStringList({"KEYEVENT 4", "KEYEVENT 3"}));

    const QString file = shotDir() + QStringLiteral("/preview-toolbar.png");
    QVERIFY(preview->grab().save(file));

    QTest::mouseClick(toolbar->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(arrow->isVisible(), 5000);
    QCOMPARE(toolbar->pos(), QPoint(960, (580 - 365) / 2));
}

void TestDesktopPreview::fullScreenRoundTrip()
{
    QVERIFY(startAndWaitForConnection());
    auto *resize = preview->findChild<QPushButton *>(QStringLiteral("btn_resize"));
    auto *title = preview->findChild<QWidget *>(QStringLiteral("widget_preview_title"));
    QVERIFY(resize && title);
    const QRect normal = preview->geometry();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();

    QTest::mouseClick(resize, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(preview->size(), screen, 20000);
    QVERIFY(title->isHidden());
    QTRY_COMPARE(picture->geometry(), QRect(QPoint(0, 0), screen));
    QCOMPARE(resize->pos(), QPoint(screen.width() - 42, 10));
    QVERIFY(resize->styleSheet().contains(QLatin1String("menu_normal.png")));
    // No title bar in full screen: the top row is the picture's.
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(screen.width() / 2, 0));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(screen.width() / 2, 0));
    QVERIFY(rx->waitForServiceMessage(QStringLiteral("MIRRORTOUCHEVENT"), 20000, 2));
    QCOMPARE(touches(*rx), QStringList({"MIRRORTOUCHEVENT 0 {640,0}", "MIRRORTOUCHEVENT 1 {640,0}"}));
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(picture), 20000);
    QTest::qWait(200);
    const QString file = shotDir() + QStringLiteral("/preview-fullscreen.png");
    QVERIFY(preview->grab().save(file));

    QTest::mouseClick(resize, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(preview->geometry(), normal, 20000);
    QVERIFY(title->isVisible());
    QVERIFY(resize->styleSheet().contains(QLatin1String("menu_fullscreen.png")));
    QCOMPARE(resize->pos(), QPoint(960 - 42, 50));
}

void TestDesktopPreview::closingStopsThePreview()
{
    QVERIFY(startAndWaitForConnection());
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(picture), 20000);
    QVERIFY(preview->close() == false);  // the window stays for the next preview
    QVERIFY(!preview->isPreviewing());
    QVERIFY(!preview->isVisible());
    QVERIFY(mainWindow->isVisible());
    QCOMPARE(picture->text(), QStringLiteral("Loading..."));
    QTRY_COMPARE_WITH_TIMEOUT(rx->openConnections(Port::Service), 0, 20000);

    // And it starts again.
    QVERIFY(startAndWaitForConnection());
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(picture), 20000);
}

// Minimised with its button and brought back by the window manager as a task bar does, then
// closed: the next preview shows the window on the screen, not as an icon. The lab's window
// manager restores a window that is raised while it opens as an icon (the preview raises itself),
// others leave it an icon: what the window asks for when it is mapped is checked as well.
void TestDesktopPreview::restoredByTheWindowManagerOpensAgainOnTheScreen()
{
    using platform::windows::ShowState;
    QVERIFY(startAndWaitForConnection());
    const unsigned long id = preview->winId();
    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btn_mini")), Qt::LeftButton);
    QVERIFY(asksToStartIconic(id));
    // Restored only once the window manager has taken it off the screen: a restore that reaches
    // it first is undone by the minimise still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(platform::windows::showState(id) == ShowState::Minimized
                                 && !preview->windowHandle()->isExposed() && preview->isMinimized(),
                             20000);
    QVERIFY(platform::windows::bringToFront(id));
    QTRY_VERIFY_WITH_TIMEOUT(!preview->isMinimized() && platform::windows::showState(id) == ShowState::Normal, 20000);
    QVERIFY(QTest::qWaitForWindowExposed(preview.get(), 20000));
    QVERIFY(!asksToStartIconic(id));

    QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btn_close")), Qt::LeftButton);
    QVERIFY(!preview->isVisible());
    QVERIFY(mainWindow->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(rx->openConnections(Port::Service), 0, 20000);
    QVERIFY(startAndWaitForConnection());
    QCOMPARE(platform::windows::showState(id), ShowState::Normal);
    QVERIFY(!preview->isMinimized());
}

void TestDesktopPreview::anotherAddressRestarts()
{
    // The second receiver answers no screenshot request: whatever shows after the switch could
    // only be the first one's.
    FakeReceiver other(QStringLiteral("127.0.19.32"));
    PortScript silent;
    silent.silent = true;
    other.setScript(Port::Discovery, silent);
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    QVERIFY(startAndWaitForConnection());
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(picture), 20000);
    preview->startPreview(QStringLiteral("127.0.19.31"));  // same address: nothing restarts
    QTest::qWait(300);
    QCOMPARE(rx->connectionCount(Port::Service), 1);
    QVERIFY(hasPicture(picture));

    preview->startPreview(QStringLiteral("127.0.19.32"));
    QVERIFY(preview->isPreviewing());
    QCOMPARE(picture->text(), QStringLiteral("Loading..."));
    QVERIFY(!hasPicture(picture));
    QVERIFY(other.waitForOpenConnection(Port::Service, 20000));
    QVERIFY(other.waitForDiscovery(26, 20000, 3));
    QTRY_COMPARE_WITH_TIMEOUT(rx->openConnections(Port::Service), 0, 20000);
    QVERIFY(!hasPicture(picture));
    rx->clearRecords();
    QTest::qWait(600);
    QVERIFY(rx->discoveryDatagrams().isEmpty());
    QVERIFY(!hasPicture(picture));
}

void TestDesktopPreview::realDragMovesTheWindow()
{
    // A real pointer drag on the title bar, through the window manager.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
    QVERIFY(startAndWaitForConnection());
    QTest::qWait(300);
    const QPoint before = preview->pos();
    const QPoint grip = preview->mapToGlobal(QPoint(300, 20));
    auto xdo = [](const QStringList &args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; };
    QVERIFY(xdo({"mousemove", QString::number(grip.x()), QString::number(grip.y())}));
    QVERIFY(xdo({"mousedown", "1"}));
    for (int i = 1; i <= 10; ++i) {
        QTest::qWait(30);
        QVERIFY(xdo({"mousemove", QString::number(grip.x() + 12 * i), QString::number(grip.y() + 8 * i)}));
    }
    QTest::qWait(100);
    QVERIFY(xdo({"mouseup", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT((preview->pos() - before - QPoint(120, 80)).manhattanLength() <= 8, 20000);
    QVERIFY(rx->serviceMessages().isEmpty());
}

// Pictures faster than they decode (8K JPEGs, as a receiver may send them): the GUI thread only
// hands them on, the decoder skips all but the newest waiting one, and the newest is what shows.
// What is not the wire's JPEG, or announces more than 8K, shows nothing and is logged.
void TestDesktopPreview::backlogDecodesOnlyTheNewest()
{
    // No receiver at this address: the only pictures are the test's.
    preview->startPreview(QStringLiteral("127.0.19.32"));
    QVERIFY(QTest::qWaitForWindowExposed(preview.get(), 20000));
    g_log->take();
    QString seen;
    auto logs = [&](const QString &text) { return (seen += g_log->take().join(QLatin1Char('\n'))).contains(text); };
    preview->showImage(QByteArray("not a picture"));
    QTRY_VERIFY(logs(QStringLiteral("picture of 13 bytes (-1 x -1) no JPEG, ignored; count 1")));
    preview->showImage(jpegAnnouncing(QSize(60000, 60000)));
    QTRY_VERIFY(logs(QStringLiteral("(60000 x 60000) larger than 8K, ignored; count 2")));
    preview->showImage(encodedPicture(QSize(64, 64), "PNG"));
    QTRY_VERIFY(logs(QStringLiteral("no JPEG, ignored; count 3")));
    preview->showImage(svgPicture());
    QTRY_VERIFY(logs(QStringLiteral("no JPEG, ignored; count 4")));
    QVERIFY(!hasPicture(picture));

    const PreviewDecoder *decoder = preview->decoder();
    QVERIFY(decoder);
    const int before = decoder->submitted();
    const QByteArray large = encodedPicture(QSize(7680, 4320), "JPG", Qt::darkGreen);
    const QByteArray last = encodedPicture(QSize(800, 450), "JPG", Qt::blue);
    constexpr int kPictures = 60;
    QElapsedTimer handing;
    handing.start();
    for (int i = 0; i < kPictures; ++i)
        preview->showImage(large);
    preview->showImage(last);
    qInfo("%d pictures of 8K handed on in %lld ms", kPictures, handing.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(picture) && picture->pixmap()->size() == QSize(800, 450), 60000);
    QCOMPARE(decoder->submitted() - before, kPictures + 1);
    QCOMPARE(decoder->decoded() + decoder->skipped(), kPictures + 1);
    qInfo("decoded %d, skipped %d", decoder->decoded(), decoder->skipped());
    QVERIFY(decoder->skipped() > kPictures / 2);
    const QColor shown = picture->pixmap()->toImage().pixelColor(400, 225);
    QVERIFY2(shown.blue() > 200 && shown.green() < 60, qPrintable(shown.name()));
}

int main(int argc, char **argv)
{
    // The window paints with the raster engine; loading the GL drivers only leaves their
    // unloaded allocations behind for the leak checker.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    TestDesktopPreview tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_desktop_preview.moc"
