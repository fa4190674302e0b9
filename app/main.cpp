#include "mirror/audio/audiorecorder.h"
#include "ui/norvaltmainwindow.h"
#include "foundation/networkdetailrunnable.h"
#include "foundation/settings.h"
#include "foundation/singleapplication.h"
#include "foundation/startup.h"
#include "update/updateconfig.h"

#include "platform/crash.h"
#include "platform/memory.h"
#include "platform/netstack.h"
#include "platform/screen.h"
#include "platform/threadid.h"
#include "platform/x11.h"
#include "foundation/qslog/qslog.h"

#include <QFont>
#include <QThreadPool>

#include <cstdio>
#include <limits>

namespace {

// Brings the window forward when a second copy of the program was started.
struct onSecondInstanceStarted
{
    NorvaltMainWindow *window;
    void operator()() const
    {
        window->raise();
        window->activateWindow();
        window->showNormal();
        QLOG_DEBUG() << "PelliwayClient already start..." << static_cast<qulonglong>(platform::currentThreadId());
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    // Xlib is used from several threads (capture, input, pointer): made safe before any
    // connection is opened.
    platform::x11::initThreads();
    // The toolkit's messages are for a debugger: without one attached the terminal stays quiet.
    platform::x11::routeToolkitMessages();
    // The X extensions' per-process records are made once here, before any worker opens a
    // connection of its own.
    platform::x11::prepareExtensions();
    // Frame buffers go back to the system when a cast ends, so casts do not add up.
    platform::returnLargeBlocksToSystem();
    // Qt's bearer management would otherwise poll the network interfaces every 10 s. Its poll
    // timer gets the longest interval a timer takes (about 24.8 days); -1 would stop it too, but
    // makes Qt warn of a negative timer interval at every start.
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(std::numeric_limits<int>::max()));
    // The client draws with widgets only: without this Qt's GLX integration loads a whole
    // OpenGL stack at start-up (slower to the first window, tens of MB more resident) that
    // nothing uses. A user's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    platform::crash::install();

    SingleApplication app(argc, argv, false, SingleApplication::User, 100);
    // The program lives on in the tray when its windows are hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    loadStyleSheet(QStringLiteral("blue"));
    loadTranslations();
    // The forms name Windows fonts: map them to the installed faces before anything is drawn.
    installFontSubstitutes();
    QFont font(QStringLiteral("Microsoft YaHei"), 10, QFont::Normal, false);
    QApplication::setFont(font);
    QCoreApplication::setApplicationName(QStringLiteral("NorvaltClient"));
    platform::crash::setDumpFolder(appDataFolder());

    setupLogging();
    // Logging out ends the X server under the running program: it ends with a line in the log
    // instead of exit handlers racing its worker threads.
    platform::x11::endProgramWhenDisplayLost([] {
        QLOG_ERROR() << "The connection to the X display is lost: NorvaltClient ends";
        QsLogging::Logger::instance().waitForWritten(2000);
    });
    QLOG_INFO() << QString(72, QLatin1Char('*')).toLatin1().constData();
    QLOG_INFO() << "NorvaltClient Start";
    for (const QString &problem : app.takeProblems())
        QLOG_WARN() << qUtf8Printable(problem);
    logSystemInfo();
    // A run that died while casting left the default output switched or muted: put it back.
    AudioRecorder::restoreLeftOverChanges();

    QThreadPool::globalInstance()->start(new NetWorkDetailRunnable());

    int gotMajor = 0;
    int gotMinor = 0;
    if (!platform::startNetworkStack(1, 1, &gotMajor, &gotMinor))
        std::fputs("/nError initializing Winsock/n", stderr);
    else if (gotMajor != 1 || gotMinor != 1)
        std::fputs("/nWinsock version not supported/n", stderr);

    QLOG_DEBUG() << "ALL URL is:";
    QLOG_DEBUG() << readConnectUrl();
    QLOG_DEBUG() << readAuthUrl();
    QLOG_DEBUG() << readLogUrl();
    QLOG_DEBUG() << readMac2IpUrl();
    // The update check's address (empty while no update server is configured).
    QLOG_DEBUG() << updateCheckUrl().toUtf8().constData();
    QLOG_DEBUG() << readPingServerUrl();
    const QRect virtualScreen = platform::virtualScreenRect();
    const QSize screen = platform::primaryScreenSize();
    QLOG_DEBUG() << "SM_CXVIRTUALSCREEN: " << virtualScreen.width();
    QLOG_DEBUG() << "SM_CYVIRTUALSCREEN: " << virtualScreen.height();
    QLOG_DEBUG() << "SM_CXSCREEN: " << screen.width();
    QLOG_DEBUG() << "SM_CYSCREEN: " << screen.height();

    NorvaltMainWindow window;
    // Placed before it is mapped, so the window manager maps it there: a move right after the
    // map can race the manager's own placement and leave Qt with a stale position (popups then
    // open beside their buttons). Centring again after show() changes nothing when it held.
    window.moveToCenter();
    window.show();
    window.moveToCenter();

    QObject::connect(&app, &SingleApplication::instanceStarted, onSecondInstanceStarted{&window});

    const int rc = QApplication::exec();
    // Let the last lines of the run reach the log file before the process goes.
    QsLogging::Logger::instance().waitForWritten(1000);
    return rc;
}
