#pragma once

// Runs the display driver stand-in for one test and talks to its script channel; and the set-up
// the suites share that drive the virtual monitor's client against it.

#include "tests/support/logcapture.h"

#include "mirror/vmon/virtualmonitor.h"
#include "platform/screen.h"
#include "tools/vmon-standin/picture.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <cstddef>
#include <cstdint>

// The lab's Xvfb cannot show the stand-in's monitor to the client, so the layout says it is there.
inline void fakeLayoutWithMonitor(int width, int height)
{
    platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true},
                                    {QStringLiteral("FWXVMON"), QRect(1920, 0, width, height), false}});
}

inline void fakeLayoutWithoutMonitor()
{
    platform::setFakeMonitorLayout({{QStringLiteral("screen"), QRect(0, 0, 1920, 1080), true}});
}

class StandIn
{
public:
    StandIn() = default;
    ~StandIn() { stop(); }

    // Starts it (without touching the X server unless asked) and waits for "ready".
    bool start(QStringList args = {}, bool xrandr = false)
    {
        args << QStringLiteral("--exit-on-eof") << QStringLiteral("--interval") << QStringLiteral("10");
        if (!xrandr)
            args << QStringLiteral("--no-xrandr");
        m_process.setProgram(QStringLiteral(VMON_STANDIN));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        return !line(QStringLiteral("ready ")).isEmpty();
    }

    // Closing its input ends it; it removes its socket, section and monitor on the way out.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // A stand-in that dies without cleaning up.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Ends it at once, connections and all (as a driver that goes away).
    void quit()
    {
        m_process.write("quit\n");
        m_process.waitForBytesWritten(5000);
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    // Sends one command and returns its answer line ("ok ...", "error ...", "stats ...").
    QString command(const QString &cmd)
    {
        m_process.write((cmd + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(5000);
        const QString answer = line(QString());
        return answer;
    }

    bool ok(const QString &cmd) { return command(cmd).startsWith(QLatin1String("ok ")); }

    // Starts it serving a monitor of this size (more arguments after), and lists that monitor in
    // the fake layout: the lab's Xvfb cannot show it to the client.
    bool startWithMonitor(int width, int height, QStringList args = {})
    {
        args << QStringLiteral("--size") << QStringLiteral("%1x%2").arg(width).arg(height);
        if (!start(args))
            return false;
        fakeLayoutWithMonitor(width, height);
        return true;
    }

    QMap<QString, QString> stats()
    {
        QMap<QString, QString> out;
        const QString answer = command(QStringLiteral("stats"));
        for (const QString &field : answer.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int eq = field.indexOf(QLatin1Char('='));
            if (eq > 0)
                out[field.left(eq)] = field.mid(eq + 1);
        }
        return out;
    }
    int stat(const QString &name) { return stats().value(name, QStringLiteral("-1")).toInt(); }

    // Lines that report events rather than answer a command.
    QStringList events() const { return m_events; }

    // The environment it starts in (a display of the test's own, say); before start().
    void setEnvironment(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }
    qint64 pid() const { return m_process.processId(); }
    // Waits until it has ended by itself: true with its exit code when it did within timeoutMs.
    bool waitForEnd(int timeoutMs, int *exitCode)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return false;
        *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        return true;
    }

private:
    // The next answer line (or, with a prefix, the next line starting with it), within 10 s.
    QString line(const QString &prefix)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            while (m_process.canReadLine()) {
                const QString l = QString::fromUtf8(m_process.readLine()).trimmed();
                const bool isEvent = l.startsWith(QLatin1String("monitor ")) || l.startsWith(QLatin1String("ready "));
                if (!prefix.isEmpty() ? l.startsWith(prefix) : !isEvent)
                    return l;
                m_events << l;
            }
            if (m_process.state() == QProcess::NotRunning)
                return QString();
            m_process.waitForReadyRead(200);
        }
        return QString();
    }

    QProcess m_process;
    QStringList m_events;
};

// The monitor createVirtualMonitor holds; null when none.
inline MonitorDevice *heldMonitorDevice()
{
    QMutexLocker locker(&currentMonitorDeviceLock);
    return currentMonitorDevice;
}

// A device of the case's own, destroyed with it.
struct OwnMonitorDevice
{
    MonitorDevice *d = CreateMonitorDevice();
    OwnMonitorDevice() = default;
    OwnMonitorDevice(const OwnMonitorDevice &) = delete;
    OwnMonitorDevice &operator=(const OwnMonitorDevice &) = delete;
    ~OwnMonitorDevice()
    {
        if (d)
            DestroyMonitorDevice(d);
    }
};

// Whether rows `pitch` bytes apart hold the stand-in's own picture of the frame whose number is
// in their first pixel.
inline bool showsStandInPicture(const unsigned char *pixels, int width, int height, size_t pitch)
{
    const uint32_t frame = *reinterpret_cast<const uint32_t *>(pixels);
    if (frame == 0)
        return false;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(pixels + size_t(y) * pitch);
        for (int x = (y == 0 ? 1 : 0); x < width; ++x)
            if (row[x] != picture::pixelAt(x, y, width, frame))
                return false;
    }
    return true;
}

inline bool showsStandInPicture(const MonitorImage &image)
{
    return image.pixels && showsStandInPicture(image.pixels, image.width, image.height, size_t(image.pitch));
}

// The slots every suite that drives the client against the stand-in begins and ends its cases
// with: the log captured (emptied before each case); after each case no monitor held and no fake
// layout left.
struct StandInCases
{
    LogCapture *log = nullptr;
    void initTestCase() { log = installLogCapture(); }
    void init() { log->take(); }
    void cleanup()
    {
        destroyVirtualMonitor();
        platform::clearFakeMonitorLayout();
    }
};
