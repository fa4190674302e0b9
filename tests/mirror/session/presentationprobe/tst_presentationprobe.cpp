#include "mirror/session/presentationprobe.h"

#include "platform/foreground.h"
#include "platform/screen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {
// This program started as a slide show: it shows one window (full screen or not), says "shown"
// and runs until its standard input closes.
const char *const kSlidesArgument = "--show-slides";

int showSlides(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("slides"));
    if (argc > 2 && qstrcmp(argv[2], "full") == 0) {
        w.showFullScreen();
    } else {
        w.setGeometry(100, 100, 640, 480);
        w.show();
    }
    w.activateWindow();
    w.raise();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
}  // namespace

// The probe against the lab's real X server and window manager: a window of another process in
// front, full screen or not, whose program file has a name that counts or not.
class TestPresentationProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void foregroundWindowOfThisProgram();
    void presentationValue_data();
    void presentationValue();
    void noDisplay();

private:
    std::unique_ptr<QWidget> showWindow();
    bool waitForeground(qint64 pid, const QRect &frame);
    QString self;
};

void TestPresentationProbe::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

std::unique_ptr<QWidget> TestPresentationProbe::showWindow()
{
    std::unique_ptr<QWidget> w(new QWidget);
    w->setWindowTitle(QStringLiteral("not slides"));
    w->setGeometry(100, 100, 640, 480);
    w->show();
    w->activateWindow();
    w->raise();
    return w;
}

// Until the window in front belongs to the process (and has the frame, unless it is null).
bool TestPresentationProbe::waitForeground(qint64 pid, const QRect &frame)
{
    platform::ForegroundProbe probe;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        QCoreApplication::processEvents();
        const platform::ForegroundWindow f = probe.query();
        if (f.found && f.pid == pid && (frame.isNull() || f.frame == frame))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestPresentationProbe::foregroundWindowOfThisProgram()
{
    auto w = showWindow();
    QVERIFY(waitForeground(QCoreApplication::applicationPid(), QRect()));
    platform::ForegroundProbe probe;
    const platform::ForegroundWindow f = probe.query();
    QCOMPARE(f.window, w->winId());
    QCOMPARE(f.executable, self);
    QCOMPARE(f.frame.size(), QSize(640, 480));
    QCOMPARE(platform::processExecutableName(QCoreApplication::applicationPid()), self);
    QCOMPARE(platform::processExecutableName(-5), QString());
}

// The program that shows the window is this one, copied under the row's name: the probe reads
// the program file of the window's process (/proc/<pid>/exe), so a script or a link under a
// listed name would read as its interpreter or its target.
void TestPresentationProbe::presentationValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<int>("value");
    QTest::newRow("wpp, full screen") << "wpp" << false << true << 1;
    QTest::newRow("wps.exe, full screen") << "wps.exe" << false << true << 1;
    QTest::newRow("wpp, in a window") << "wpp" << false << false << 0;
    QTest::newRow("WPP: the case counts") << "WPP" << false << true << 0;
    QTest::newRow("a program not listed") << "impress" << false << true << 0;
    QTest::newRow("a link named wpp") << "wpp" << true << true << 0;
}

void TestPresentationProbe::presentationValue()
{
    QFETCH(QString, name);
    QFETCH(bool, link);
    QFETCH(bool, fullScreen);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(name);
    if (link)
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), program));
    else
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));

    QProcess slides;
    slides.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    slides.start(program, {QLatin1String(kSlidesArgument), fullScreen ? "full" : "window"});
    auto end = qScopeGuard([&] {
        slides.closeWriteChannel();
        if (!slides.waitForFinished(20000))
            slides.kill();
        slides.waitForFinished(5000);
    });
    QVERIFY(slides.waitForStarted(20000));
    QElapsedTimer t;
    t.start();
    while (!slides.canReadLine() && slides.state() == QProcess::Running && t.elapsed() < 60000)
        slides.waitForReadyRead(100);
    QCOMPARE(slides.readLine().trimmed(), QByteArray("shown"));
    const QRect screen(QPoint(0, 0), platform::primaryScreenSize());
    QVERIFY(waitForeground(slides.processId(), fullScreen ? screen : QRect()));

    PresentationProbe probe;
    QTEST(probe.value(), "value");
}

// Without an X server to ask: 0, never a crash.
void TestPresentationProbe::noDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    PresentationProbe probe;
    qputenv("DISPLAY", display);
    QCOMPARE(probe.value(), 0);
}

// The toolkit's X reader thread sometimes leaves an allocation behind at exit whose frames the
// fast unwinder cannot follow into the X libraries; full unwinding lets the lab's suppressions
// match it, and leaks of our own code are still reported.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char **argv)
{
    // The GL integration plugin is unloaded at exit with an allocation of its own still held,
    // which the leak checker can no longer put a name to; these windows need no GL.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    if (argc > 1 && qstrcmp(argv[1], kSlidesArgument) == 0)
        return showSlides(argc, argv);
    QApplication app(argc, argv);
    TestPresentationProbe test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_presentationprobe.moc"
