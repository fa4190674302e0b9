/*
 * Runs the system's ping against the current target again and again and reports the slowest
 * answer. The loop in run() copies the target, starts one ping, turns its text into milliseconds
 * and folds the result into m_maxDelay. setTargetAddress() may change the target between passes;
 * the fields both sides touch are guarded by m_mutex, which is held neither while ping runs nor
 * while the signal is emitted.
 */
#include "networkmonitor.h"

#include "networkinfo.h"

#include "foundation/qslog/qslog.h"

#include "platform/clock.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>

namespace {
const int kPingProcessLimitMs = 10000;
}

NetworkMonitor::NetworkMonitor() = default;

NetworkMonitor::~NetworkMonitor() = default;

void NetworkMonitor::setTargetAddress(const QString &address)
{
    // Looked up before the lock is taken, so the loop in run() never waits for the lookup.
    const QString ownAddress = getLocalIpAddress();
    QMutexLocker lock(&m_mutex);
    m_target = address;
    m_maxDelay = 0;
    m_local = ownAddress;
}

QString NetworkMonitor::localAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_local;
}

int NetworkMonitor::parsePingDelay(const QString &output)
{
    // "time=0.045 ms" (iputils), "time=12ms" / "time<1ms" (other pings).
    static const QRegularExpression delay(QStringLiteral("time[=<]\\s*(\\d+)(?:[.,]\\d+)?\\s*ms"));
    const QRegularExpressionMatch match = delay.match(output);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    // Only whole milliseconds are captured: "time=12.9 ms" gives 12 and "time=0.045 ms" gives 0.
    // Digits too large for an int count as no answer.
    const int value = match.captured(1).toInt(&ok);
    return ok ? value : -1;
}

QStringList NetworkMonitor::pingArguments(const QString &target)
{
    // Only an address literal goes to the command line, so a name from the network can never
    // be read by ping as one of its options.
    if (QHostAddress(target).isNull())
        return {};
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("3"), target};
}

void NetworkMonitor::run()
{
    QElapsedTimer sinceSample;
    bool sampled = false;
    int samples = 0;
    while (keepRunning()) {
        QString currentTarget;
        {
            QMutexLocker lock(&m_mutex);
            currentTarget = m_target;
        }
        const QStringList arguments = pingArguments(currentTarget);
        // The timer has no start time before the first ping is done, so sampled is tested first;
        // the first ping also goes out without a wait. An empty or non-literal target keeps the
        // loop idling here.
        if ((sampled && sinceSample.elapsed() < kSampleIntervalMs) || arguments.isEmpty()) {
            platform::sleepMs(100);
            continue;
        }

        QProcess ping;
        ping.setProcessChannelMode(QProcess::MergedChannels);
        ping.start(QStringLiteral("ping"), arguments);
        // False also when ping could not be started; its output is then empty and the sample
        // counts as unanswered.
        if (!ping.waitForFinished(kPingProcessLimitMs)) {
            ping.kill();
            ping.waitForFinished(1000);
        }
        QString output = QString::fromLocal8Bit(ping.readAll());
        output.remove(QLatin1Char('\r'));
        output.remove(QLatin1Char('\n'));
        ++samples;

        int delay = parsePingDelay(output);
        if (delay < 0) {
            delay = kNoAnswerMs;
            // A lost answer is reported at once instead of waiting for a second sample.
            samples = 2;
        }
        int largest;
        {
            QMutexLocker lock(&m_mutex);
            m_maxDelay = qMax(m_maxDelay, delay);
            largest = m_maxDelay;
        }
        sinceSample.start();
        sampled = true;

        if (samples >= 2) {
            // Samples of 12 and 40 emit 40. The lock is free here, so a directly connected slot
            // may call setTargetAddress().
            emit EventNetworkDelay(largest);
            samples = 0;
            QMutexLocker lock(&m_mutex);
            m_maxDelay = 0;
        }
    }
    QLOG_INFO() << "NetworkMonitor..............exit";
}
