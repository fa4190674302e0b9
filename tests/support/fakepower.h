/*
 * Runs a helper process that stands in for system services and queries it over D-Bus. The test
 * calls start() first, which returns true once the helper has printed "ready"; from then on
 * control calls travel over the system bus, not the process's pipes. Destroying the object ends
 * the helper.
 */
#pragma once

// Starts the fake login manager and screen saver (tests/peers/fakepower) on the lab's buses and
// asks it what the client holds. Suites that use it take the ctest lock "fakepower".

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

class FakePower
{
public:
    struct State
    {
        uint sleepLocks = 0;  // inhibitor descriptors still open
        uint cookies = 0;     // screen-saver inhibits not given back
        uint calls = 0;       // Inhibit calls received, on either bus
        QString what;
        QString mode;
    };

    bool start()
    {
        const QString path =
            qEnvironmentVariable("NORVALT_BUILD_DIR") + QStringLiteral("/tests/peers/fakepower/fakepower");
        // Errors go straight to the test's own stderr, which leaves stdout for the ready line.
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(path, QStringList());
        if (!proc.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            // Reads only whole lines, so a partial "rea" stays buffered until its newline comes;
            // other lines are dropped. Checked before the process state, so output already
            // buffered still counts.
            if (proc.canReadLine() && proc.readLine().trimmed() == "ready")
                return true;
            if (proc.state() != QProcess::Running)
                return false;
            // Pumps the pipe without an event loop; the 200 ms cap lets the 20 s limit be
            // rechecked.
            proc.waitForReadyRead(200);
        }
        return false;
    }

    ~FakePower()
    {
        // SIGTERM first, SIGKILL after 5 s.
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(5000)) {
                proc.kill();
                proc.waitForFinished(5000);
            }
        }
    }

    State state()
    {
        const QDBusMessage reply =
            QDBusConnection::systemBus().call(control(QStringLiteral("State")), QDBus::Block, 5000);
        State s;
        const QVariantList a = reply.arguments();
        // An error or timeout reply lacks the five values, so the zeros and empty strings stay.
        if (a.size() == 5) {
            s.sleepLocks = a.at(0).toUInt();
            s.cookies = a.at(1).toUInt();
            s.calls = a.at(2).toUInt();
            s.what = a.at(3).toString();
            s.mode = a.at(4).toString();
        }
        return s;
    }

    void setStalled(bool stalled)
    {
        QDBusMessage call = control(QStringLiteral("SetStalled"));
        call << stalled;
        QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    }

private:
    static QDBusMessage control(const QString &member)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/fakepower"),
                                              QStringLiteral("fakepower.Control"), member);
    }

    QProcess proc;
};
