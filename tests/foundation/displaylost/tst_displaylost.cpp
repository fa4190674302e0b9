// The end of the program when its X server goes away: a child of this test runs the toolkit and
// worker threads that use Xlib connections of their own on a private Xvfb; the test kills that
// Xvfb. The child must end once, with its farewell written once and status 1, whichever thread
// noticed first, and without a crash or a sanitizer report.

#include "platform/x11.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <QtTest>

#include "tests/support/privatexserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// The child: a window on the GUI thread and three workers reading the screen on their own
// connections, until the display goes.
int runChild(int argc, char **argv)
{
    platform::x11::initThreads();
    QApplication app(argc, argv);
    platform::x11::endProgramWhenDisplayLost([] {
        static const char farewell[] = "farewell: the display is gone\n";
        (void)!write(2, farewell, sizeof farewell - 1);
    });
    QWidget window;
    window.resize(200, 100);
    window.show();
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([] {
            Display *dpy = platform::x11::openDisplay();
            if (!dpy)
                return;
            for (;;) {
                XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 64, 64, AllPlanes, ZPixmap);
                if (image)
                    XDestroyImage(image);
                XSync(dpy, False);
            }
        });
    }
    std::fprintf(stdout, "running\n");
    std::fflush(stdout);
    const int rc = QApplication::exec();
    for (std::thread &t : workers)
        t.detach();
    return rc;
}

}  // namespace

class TestDisplayLost : public QObject
{
    Q_OBJECT
private slots:
    void endsOnceWhenTheServerGoes_data();
    void endsOnceWhenTheServerGoes();
};

void TestDisplayLost::endsOnceWhenTheServerGoes_data()
{
    QTest::addColumn<int>("round");
    for (int i = 0; i < 3; ++i)
        QTest::newRow(qPrintable(QStringLiteral("round %1").arg(i))) << i;
}

void TestDisplayLost::endsOnceWhenTheServerGoes()
{
    PrivateXServer xserver;
    QVERIFY(xserver.start(QStringLiteral("640x480x24")));
    const QString display = xserver.display();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    QVERIFY(child.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 30000);
    QCOMPARE(child.readLine().trimmed(), QByteArray("running"));
    QTest::qWait(300);
    xserver.kill();

    QVERIFY(child.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    QCOMPARE(err.count(QStringLiteral("farewell: the display is gone")), 1);
    QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
             qPrintable(err.right(4000)));
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDisplayLost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_displaylost.moc"
