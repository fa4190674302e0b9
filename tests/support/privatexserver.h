#pragma once

// An X server of the test's own (Xvfb on a display number it picks itself), for the cases that
// take a program's display away from under it; the lab's display stays.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

class PrivateXServer
{
public:
    ~PrivateXServer() { kill(); }

    // Starts the server and waits until it reports its display; false when it did not come up.
    bool start(const QString &geometry = QStringLiteral("1280x800x24"))
    {
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), geometry, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(30000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running && t.elapsed() < 90000)
            m_process.waitForReadyRead(100);
        if (!m_process.canReadLine())
            return false;
        m_display = QLatin1Char(':') + QString::fromLatin1(m_process.readLine().trimmed());
        return true;
    }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }
    // The server goes away at once, as at the end of a session.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QString m_display;
};
