/*
 * Decides, from its arguments alone, what the casting side does next: it turns session status
 * codes and receiver commands into outgoing codes, and builds and reads the keep-alive's text. No
 * state is kept here, so the caller stores the returned restart count or carry and hands it back
 * on the next call. The command functions chain: a keep-alive body with command 768 becomes Start,
 * then 34, then 4.
 */
#include "castrules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace castrules {

RetryDecision retryDecision(int status, int restartCount, int limit)
{
    RetryDecision d;
    d.restartCount = restartCount;
    if (status == STATUS_SUCCESS) {
        d.emitMirroring = true;
        d.restartCount = 0;
        return d;
    }
    d.emitError = true;
    if (status == STATUS_ERROR_STREAM_H264) {
        d.awaitStopChannel = true;
        return d;
    }
    // With a limit of 5, a count of 3 becomes 4 and asks for a reconnect. A count of 4 becomes 5,
    // which is logged but sends only the error, and from 5 on nothing but the error goes out.
    if (restartCount >= limit)
        return d;
    d.logReconnect = true;
    d.restartCount = restartCount + 1;
    d.emitReconnect = d.restartCount < limit;
    return d;
}

StreamBreak streamBreak(bool stoppedByReceiver, int restartCount)
{
    if (stoppedByReceiver)
        return StreamBreak{1, restartCount};
    return StreamBreak{3, 0};
}

int castStateForCommand(int cmd)
{
    switch (cmd) {
    case 34:
        return 4;
    case 35:
        return 5;
    default:
        return -1;
    }
}

QByteArray heartbeatRequest(const QString &address, quint16 cseq, const QString &hostName, bool mirroring)
{
    return QStringLiteral("OPTIONS rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nName: %3\r\nStatus: %4\r\n"
                          "System: 1\r\nContent-Length: %5\r\n\r\n")
        // One pass: a host name holding "%4" must not be filled in again.
        .arg(address, QString::number(cseq), hostName, QString::number(mirroring ? 1 : 0), QString::number(0))
        .toUtf8();
}

HeartbeatCommand heartbeatCommand(const QByteArray &body)
{
    if (body.isEmpty())
        return HeartbeatCommand::None;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return HeartbeatCommand::None;
    const QJsonObject object = doc.object();
    if (!object.contains(QLatin1String("command")))
        return HeartbeatCommand::None;
    // The variant's conversion takes a number or a text of digits; anything else reads as 0.
    const int command = object.value(QLatin1String("command")).toVariant().toInt();
    switch (command) {
    case 768:
        return HeartbeatCommand::Start;
    case 769:
        return HeartbeatCommand::Stop;
    case 770:
        return HeartbeatCommand::Pause;
    default:
        return HeartbeatCommand::None;
    }
}

int receiverCommandFor(HeartbeatCommand command)
{
    switch (command) {
    case HeartbeatCommand::Start:
        return 34;
    case HeartbeatCommand::Stop:
        return 35;
    default:
        return -1;
    }
}

int heartbeatRetryDelay(uint64_t lastTryStartMs, uint64_t nowMs, int intervalMs)
{
    // The subtraction below is unsigned and would wrap to a huge value if the clock read earlier
    // than the last try, so the full interval is returned instead. Otherwise a try begun at 5000
    // and asked about at 5300 leaves 700 of 1000 ms.
    if (nowMs < lastTryStartMs)
        return intervalMs;
    const uint64_t passed = nowMs - lastTryStartMs;
    return passed >= uint64_t(intervalMs) ? 0 : int(uint64_t(intervalMs) - passed);
}

namespace {
const QLatin1String kStopWords[] = {QLatin1String("STOP_MIRROR"), QLatin1String("INTERRUPT_MIRROR")};
}

bool holdsStopCommand(const QString &text)
{
    for (const QLatin1String &word : kStopWords) {
        if (text.contains(word, Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString stopCommandCarry(const QString &text)
{
    int longest = 0;
    for (const QLatin1String &word : kStopWords)
        longest = qMax(longest, word.size());
    // INTERRUPT_MIRROR has 16 characters, so 15 are kept; a shorter text comes back whole.
    return text.right(longest - 1);
}

}  // namespace castrules
