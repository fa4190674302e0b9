#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "tests/support/privatexserver.h"

#include <csignal>

#include <signal.h>

namespace {

const QString kStars = QString(72, QLatin1Char('*'));

QString dataFolder()
{
    // The client's data folder: the application name fixes it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/NorvaltClient");
}

QString logPath()
{
    return dataFolder() + QStringLiteral("/NorvaltClient.txt");
}

QStringList logMessages(QStringList *levels = nullptr)
{
    QFile f(logPath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines) {
        out << l.mid(30);
        if (levels)
            *levels << l.left(5);
    }
    return out;
}

int countOf(const QStringList &messages, const QString &prefix)
{
    int n = 0;
    for (const QString &m : messages)
        n += m.startsWith(prefix) ? 1 : 0;
    return n;
}

bool isLogLine(const QString &line)
{
    static const QRegularExpression re(QStringLiteral("^(TRACE|DEBUG|INFO |WARN |ERROR|FATAL) \\d{4}-\\d\\d-\\d\\d "));
    return re.match(line).hasMatch();
}

class Client
{
public:
    explicit Client(const QString &display = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        // Started as a user starts it: the program itself chooses how Qt meets the display.
        env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CLIENT_PROGRAM), QStringList());
    }
    ~Client()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

QPoint expectedWindowPos()
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    return QPoint((350 + screen.width() - 950) / 2, (screen.height() - 574) / 2);
}

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

void click(const QPoint &at)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
}

}  // namespace

class TestAppStartup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void startLogHandOverAndClose();
    void crashLeavesOneDump();
    void displayGoneEndsCleanly();
};

void TestAppStartup::init()
{
    QDir(dataFolder()).removeRecursively();
    QDir().mkpath(dataFolder());
    // The five addresses that start-up only logs; the ping server's loses its "http://".
    QSettings settings(dataFolder() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("/url/connect_url"), QStringLiteral("http://c.example/x"));
    settings.setValue(QStringLiteral("/url/auth_url"), QStringLiteral("a \"quoted\" url"));
    settings.setValue(QStringLiteral("/url/log_url"), QStringLiteral("http://l.example"));
    settings.setValue(QStringLiteral("/url/ping_server_url"), QStringLiteral("http://p.example:80"));
    // The update server: nothing listens there, so the check only logs its failure.
    settings.setValue(QStringLiteral("Update/ServerAddress"), QStringLiteral("127.0.0.1:9"));
    settings.sync();
}

void TestAppStartup::startLogHandOverAndClose()
{
    // The screen before the client: what the strips around its panel must still show. (A corner
    // of the screen is no sample of the background: a window of an earlier case may still sit
    // there for a moment.)
    const QImage before = grabScreen();
    Client first;
    QTRY_VERIFY_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("SM_CYSCREEN: ")) == 1, 60000);

    QStringList levels;
    const QStringList messages = logMessages(&levels);
    // The pool thread's adapter report may interleave; the GUI thread's lines keep their order.
    QStringList main;
    QStringList mainLevels;
    bool inReport = false;
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i) == QLatin1String("NetWorkDetail: "))
            inReport = true;
        if (inReport && levels.at(i) == QLatin1String("INFO "))
            continue;
        main << messages.at(i);
        mainLevels << levels.at(i);
    }
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    QStringList expected = {kStars + QLatin1Char(' '), QStringLiteral("NorvaltClient Start ")};
    QVERIFY2(main.size() >= 2 + 6 + 11, qPrintable(main.join('\n')));
    QCOMPARE(main.mid(0, 2), expected);
    QCOMPARE(mainLevels.mid(0, 2), (QStringList{"INFO ", "INFO "}));
    for (int i = 2; i < 8; ++i) {
        QCOMPARE(mainLevels.at(i), QStringLiteral("DEBUG"));
        QVERIFY2(main.at(i).startsWith(QLatin1Char('"')), qPrintable(main.at(i)));
    }
    expected = QStringList{
        QStringLiteral("ALL URL is: "),
        QStringLiteral("\"http://c.example/x\" "),
        QStringLiteral("\"a \\\"quoted\\\" url\" "),
        QStringLiteral("\"http://l.example\" "),
        QStringLiteral("\"\" "),
    };
    QCOMPARE(main.mid(8, 5), expected);
    // The update check's address is plain text, not quoted.
    QCOMPARE(main.at(13), QStringLiteral("http://127.0.0.1:9/app_update.php "));
    expected = QStringList{
        QStringLiteral("\"p.example:80\" "),
        QStringLiteral("SM_CXVIRTUALSCREEN:  %1 ").arg(desktop.width()),
        QStringLiteral("SM_CYVIRTUALSCREEN:  %1 ").arg(desktop.height()),
        QStringLiteral("SM_CXSCREEN:  %1 ").arg(screen.width()),
        QStringLiteral("SM_CYSCREEN:  %1 ").arg(screen.height()),
    };
    QCOMPARE(main.mid(14, 5), expected);
    for (int i = 8; i < 19; ++i)
        QCOMPARE(mainLevels.at(i), QStringLiteral("DEBUG"));
    QTRY_COMPARE_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("NetWorkDetail: ")), 1, 30000);

    // The window: the frameless panel centred (the panel, not the whole window) on the screen.
    const QPoint pos = expectedWindowPos();
    const QRgb panel = qRgb(0x20, 0x24, 0x2f);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT((shot = grabScreen(), near(shot.pixel(pos + QPoint(300, 300)), panel)), 30000);
    // A widgets-only client: no OpenGL integration or driver was loaded to show the window, nor
    // the codec library, which comes in with the first encoder opened.
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(first.process.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("xcbglintegrations"));
        QVERIFY(!mapped.contains("libGLX_mesa"));
        QVERIFY(!mapped.contains("_dri.so"));
        QVERIFY(!mapped.contains("libavcodec"));
    }
    const QString shotDir = qEnvironmentVariable("NORVALT_SCREENSHOT_DIR");
    if (!shotDir.isEmpty())
        shot.save(shotDir + QStringLiteral("/appstartup.png"));
    // Panel edges sit 30 pixels inside the window on every side.
    QVERIFY(near(shot.pixel(pos + QPoint(40, 300)), panel));
    QVERIFY(near(shot.pixel(pos + QPoint(560, 300)), panel));
    QVERIFY(near(shot.pixel(pos + QPoint(300, 534)), panel));
    // Nothing drawn in the transparent strip to the right, and no frame above the window.
    for (const QPoint &off : {QPoint(800, 300), QPoint(300, -10), QPoint(-10, 300)})
        QCOMPARE(shot.pixel(pos + off), before.pixel(pos + off));
    // The panel's centre sits at the screen's centre.
    QVERIFY(qAbs(pos.x() + 300 - screen.width() / 2) <= 1);

    // A second start hands over and ends with code 0 before any window or log line.
    {
        QProcess second;
        second.start(QStringLiteral(CLIENT_PROGRAM), QStringList());
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QStringList err = QString::fromLocal8Bit(second.readAllStandardError()).split('\n');
        for (const QString &line : err)
            QVERIFY2(!isLogLine(line), qPrintable(line));
        QVERIFY(second.readAllStandardOutput().isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("PelliwayClient already start... ")), 1, 30000);
    QTest::qWait(500);
    const QStringList after = logMessages();
    QCOMPARE(countOf(after, QStringLiteral("PelliwayClient already start... ")), 1);
    QCOMPARE(countOf(after, QStringLiteral("NorvaltClient Start ")), 1);
    static const QRegularExpression already(QStringLiteral("^PelliwayClient already start\\.\\.\\. \\d+ $"));
    for (const QString &m : after) {
        if (m.startsWith(QLatin1String("PelliwayClient")))
            QVERIFY2(already.match(m).hasMatch(), qPrintable(m));
    }

    // The close button ends the event loop with code 0.
    click(pos + QPoint(537, 66));
    QVERIFY(first.process.waitForFinished(30000));
    QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process.exitCode(), 0);

    // Then the next start is the primary again.
    Client next;
    QTRY_COMPARE_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("NorvaltClient Start ")), 2, 60000);
    QCOMPARE(next.process.state(), QProcess::Running);
}

void TestAppStartup::crashLeavesOneDump()
{
    Client client;
    QTRY_VERIFY_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("SM_CYSCREEN: ")) == 1, 60000);
    ::kill(static_cast<pid_t>(client.process.processId()), SIGSEGV);
    QVERIFY(client.process.waitForFinished(30000));
    QCOMPARE(client.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(client.process.exitCode(), SIGSEGV);
    const QStringList dumps = QDir(dataFolder()).entryList({QStringLiteral("Kestrelink_*.dmp")}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    QFile dump(QDir(dataFolder()).filePath(dumps.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    QVERIFY(text.contains("signal: 11 (SIGSEGV)\n"));
    QVERIFY(text.contains("NorvaltClient"));
}

// The X server goes away under the running client (the user logs out): it ends once, with a line
// in the log and status 1, without a crash, a dump or a sanitizer report.
void TestAppStartup::displayGoneEndsCleanly()
{
    // An X server of the test's own, so the lab's display stays.
    PrivateXServer xserver;
    QVERIFY(xserver.start(QStringLiteral("1280x800x24")));
    const QString display = xserver.display();

    Client client(display);
    QTRY_VERIFY_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("SM_CYSCREEN: ")) == 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(logMessages(), QStringLiteral("NetWorkDetail: ")), 1, 30000);
    QTest::qWait(1000);
    xserver.kill();

    QVERIFY(client.process.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(client.process.readAllStandardError());
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 1);
    QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
             qPrintable(err.right(4000)));
    const QStringList messages = logMessages();
    QCOMPARE(countOf(messages, QStringLiteral("The connection to the X display is lost: NorvaltClient ends")), 1);
    QVERIFY(QDir(dataFolder()).entryList({QStringLiteral("Kestrelink_*.dmp")}, QDir::Files).isEmpty());
}

QTEST_MAIN(TestAppStartup)
#include "tst_appstartup.moc"
