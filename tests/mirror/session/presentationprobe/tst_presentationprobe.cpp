#include "mirror/session/presentationprobe.h"

#include "foundation/settings.h"
#include "platform/foreground.h"
#include "platform/screen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QApplication>
#include <QWidget>
#include <QtTest>

#include <memory>

// The probe against the lab's real X server and window manager: a window of this very program,
// full screen or not, in front.
class TestPresentationProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void foregroundWindowOfThisProgram();
    void presentationValue_data();
    void presentationValue();
    void programsSetting();
    void noDisplay();

private:
    std::unique_ptr<QWidget> showWindow(bool fullScreen);
    bool waitForeground(QWidget *w, const QRect &frame);
    void setPrograms(const QVariant &value);
    QString self;
};

void TestPresentationProbe::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void TestPresentationProbe::cleanup()
{
    QSettings(settingsFilePath(), QSettings::IniFormat).remove(QStringLiteral("/other/PresentationPrograms"));
}

void TestPresentationProbe::setPrograms(const QVariant &value)
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/other/PresentationPrograms"), value);
}

std::unique_ptr<QWidget> TestPresentationProbe::showWindow(bool fullScreen)
{
    std::unique_ptr<QWidget> w(new QWidget);
    w->setWindowTitle(QStringLiteral("slides"));
    if (fullScreen) {
        w->showFullScreen();
    } else {
        w->setGeometry(100, 100, 640, 480);
        w->show();
    }
    w->activateWindow();
    w->raise();
    return w;
}

bool TestPresentationProbe::waitForeground(QWidget *w, const QRect &frame)
{
    platform::ForegroundProbe probe;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        const platform::ForegroundWindow f = probe.query();
        if (f.found && f.window == w->winId() && (frame.isNull() || f.frame == frame))
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestPresentationProbe::foregroundWindowOfThisProgram()
{
    auto w = showWindow(false);
    QVERIFY(waitForeground(w.get(), QRect()));
    platform::ForegroundProbe probe;
    const platform::ForegroundWindow f = probe.query();
    QCOMPARE(f.pid, QCoreApplication::applicationPid());
    QCOMPARE(f.executable, self);
    QCOMPARE(f.frame.size(), QSize(640, 480));
    QCOMPARE(platform::processExecutableName(QCoreApplication::applicationPid()), self);
    QCOMPARE(platform::processExecutableName(-5), QString());
}

void TestPresentationProbe::presentationValue_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<int>("value");
    QTest::newRow("listed, full screen") << true << true << 1;
    QTest::newRow("listed, window") << false << true << 0;
    QTest::newRow("not listed, full screen") << true << false << 0;
}

void TestPresentationProbe::presentationValue()
{
    QFETCH(bool, fullScreen);
    QFETCH(bool, listed);
    if (listed)
        setPrograms(QStringList{QStringLiteral("wpp"), self});
    auto w = showWindow(fullScreen);
    const QRect screen(QPoint(0, 0), platform::primaryScreenSize());
    QVERIFY(waitForeground(w.get(), fullScreen ? screen : QRect()));
    PresentationProbe probe;
    QTEST(probe.value(), "value");
}

void TestPresentationProbe::programsSetting()
{
    QCOMPARE(PresentationProbe::programs(), (QStringList{"wpp.exe", "POWERPNT.EXE", "wps.exe", "wpp", "wps"}));
    setPrograms(QStringLiteral("impress"));
    QCOMPARE(PresentationProbe::programs(), QStringList{"impress"});
    setPrograms(QStringList{QStringLiteral(" a "), QString(), QStringLiteral("b")});
    QCOMPARE(PresentationProbe::programs(), (QStringList{"a", "b"}));
}

// Without an X server to ask: 0, never a crash.
void TestPresentationProbe::noDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    PresentationProbe probe;
    qputenv("DISPLAY", display);
    setPrograms(QStringList{self});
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
    QApplication app(argc, argv);
    TestPresentationProbe test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_presentationprobe.moc"
