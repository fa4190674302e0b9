#pragma once

// The fake receiver program on the lab's receiver side, for the suites that reach it across the
// lab's link: started through tests/lab/in-receiver-ns on the receiver side's address, ready once
// it prints "ready", driven over its control socket with one JSON object a line (the commands are
// in tests/peers/fakereceiver/README.md). A suite's CMake file names the program with
// norvalt_uses_lab_receiver(<test>).

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#ifndef FAKE_RECEIVER_PROGRAM
#error "the suite's CMake file calls norvalt_uses_lab_receiver(<test>)"
#endif

class LabReceiver
{
public:
    // The fixture's one wait: for the program to start and say "ready", for the control socket,
    // for each answer (a "wait" command's answer gets the receiver's own "ms" on top) and for the
    // program to end. Generous on purpose: under the sanitizers on a loaded machine the program
    // is slow to start and answers late while it decodes; a healthy run never comes near it, and
    // only a broken one pays it.
    static constexpr int kWaitMs = 90000;

    // Outside the lab there is no receiver side: the suite skips.
    static bool inLab() { return !qEnvironmentVariableIsEmpty("NORVALT_LAB_RX_NS"); }
    // The receiver side's address, and the PC side's.
    static QString address() { return qEnvironmentVariable("NORVALT_LAB_RX_IP"); }
    static QString pcAddress() { return qEnvironmentVariable("NORVALT_LAB_PC_IP"); }
    // The lab's wrapper that runs a command on the receiver side.
    static QString inReceiverNs()
    {
        return qEnvironmentVariable("NORVALT_SOURCE_DIR") + QStringLiteral("/tests/lab/in-receiver-ns");
    }
    // Runs a command on the receiver side to its end; its exit code.
    static int runOnReceiverSide(const QStringList &command) { return QProcess::execute(inReceiverNs(), command); }

    LabReceiver() = default;
    LabReceiver(const LabReceiver &) = delete;
    LabReceiver &operator=(const LabReceiver &) = delete;
    ~LabReceiver() { stop(); }

    // Starts the program with these options after its address and control socket ("--name",
    // "--pin", "--out" ...) and connects to its control socket; false, with errorString(), when
    // it did not come up. The program ends with this test however the test ends (setpriv's
    // parent-death signal outlives the exec of the wrapper and of the program).
    bool start(const QStringList &options = {})
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no folder for the control socket: ") + m_dir.errorString());
        const QString socketPath = m_dir.filePath(QStringLiteral("control.sock"));
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral("setpriv"),
                        QStringList{"--pdeathsig", "KILL", "--", inReceiverNs(), QStringLiteral(FAKE_RECEIVER_PROGRAM),
                                    "--address", address(), "--control", socketPath}
                            + options);
        if (!m_program.waitForStarted(kWaitMs))
            return fail(QStringLiteral("the program did not start: ") + m_program.errorString());
        QElapsedTimer timer;
        timer.start();
        while (!m_program.canReadLine() && m_program.state() == QProcess::Running && timer.elapsed() < kWaitMs)
            m_program.waitForReadyRead(100);
        const QByteArray said = m_program.readLine().trimmed();
        if (said != "ready")
            return fail(QStringLiteral("the program said \"%1\" instead of \"ready\"").arg(QString::fromUtf8(said)));
        m_control.connectToServer(socketPath);
        if (!m_control.waitForConnected(kWaitMs))
            return fail(QStringLiteral("control socket: ") + m_control.errorString());
        return true;
    }
    QString errorString() const { return m_error; }

    // One request, its answer; an empty object when none came in time.
    QJsonObject command(const QJsonObject &request)
    {
        int ms = kWaitMs;
        if (request.value(QStringLiteral("cmd")).toString() == QLatin1String("wait"))
            ms += request.value(QStringLiteral("ms")).toInt(10000);  // the receiver's default
        return sendLine(QJsonDocument(request).toJson(QJsonDocument::Compact), ms);
    }
    bool ok(const QJsonObject &request) { return command(request).value(QStringLiteral("ok")).toBool(); }
    // One of the receiver's own waits ({"cmd":"wait", "ms":ms} added to the request): whether
    // what it waits for came within ms. It blocks the control channel until it ends.
    bool waitFor(QJsonObject request, int ms)
    {
        request.insert(QStringLiteral("cmd"), QStringLiteral("wait"));
        request.insert(QStringLiteral("ms"), ms);
        return ok(request);
    }
    // The items of {"cmd":"query","what":what}.
    QJsonArray items(const QString &what)
    {
        return command({{"cmd", "query"}, {"what", what}}).value(QStringLiteral("items")).toArray();
    }
    // Any line as it is (a broken one included), and the answer parsed.
    QJsonObject sendLine(const QByteArray &line, int ms = kWaitMs)
    {
        m_control.write(line + '\n');
        m_control.flush();
        QElapsedTimer timer;
        timer.start();
        while (!m_control.canReadLine() && m_control.state() == QLocalSocket::ConnectedState && timer.elapsed() < ms)
            m_control.waitForReadyRead(50);
        return QJsonDocument::fromJson(m_control.readLine()).object();
    }

    // The program itself, for a suite that watches it end.
    QProcess &process() { return m_program; }

    // Ends the program as SIGTERM does (it writes out what it recorded), killing it if it hangs.
    void stop()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.terminate();
        if (!m_program.waitForFinished(kWaitMs))
            m_program.kill();
        m_program.waitForFinished(kWaitMs);
    }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_program;
    QLocalSocket m_control;
    QString m_error;
};
