/*
 * Turns one server-info answer into a new state, status codes and log lines, without sending or
 * storing anything itself. apply() works on a copy of the state, so an answer refused early hands
 * the old state back. The caller passes the returned state to the next apply() and to castIp().
 */
#include "serverinforules.h"

#include "foundation/logtext.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace serverinfo {

QByteArray request()
{
    return QStringLiteral("getserverinfo\r\nwindows\r\n").toLatin1();
}

QByteArray passwordConfigRequest(const QString &hostName)
{
    return (QStringLiteral("GETPASSWORDCONFIG\r\n") + hostName + QStringLiteral("\r\n")).toLatin1();
}

QString valueText(const QJsonValue &value)
{
    QString text;
    switch (value.type()) {
    case QJsonValue::Double: {
        // Below 9.0e15 a double holds whole numbers exactly and fits qint64; the cast drops a
        // fraction, so 2.9 reads as 2.
        const double d = value.toDouble();
        if (std::isfinite(d) && std::fabs(d) < 9.0e15)
            text = QString::number(static_cast<qint64>(d));
        else
            text = QString::number(d, 'f', 0);
        break;
    }
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::String:
        text = value.toString();
        break;
    default:
        break;
    }
    return text.remove(QLatin1Char('"'));
}

bool acceptableOpsIp(const QString &opsIp, const QVector<adapterrules::Subnet> &ownSubnets)
{
    if (opsIp.isEmpty())
        return true;
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!dotted.match(opsIp).hasMatch())
        return false;
    const QHostAddress addr(opsIp);
    if (addr.protocol() != QAbstractSocket::IPv4Protocol)
        return false;  // an octet above 255
    return adapterrules::onOwnSubnet(addr, ownSubnets);
}

ServerInfoOutcome apply(const ServerInfoState &state, const QByteArray &text, const QString &receiverIp,
                        const QVector<adapterrules::Subnet> &ownSubnets)
{
    ServerInfoOutcome out;
    out.state = state;
    if (text.isEmpty())
        return out;
    out.log << logtext::streamed(logtext::Head{text});

    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject())
        return out;
    const QJsonObject obj = doc.object();
    if (!obj.contains(QLatin1String("status")) || !obj.contains(QLatin1String("ops_ip")))
        return out;
    const QString status = valueText(obj.value(QLatin1String("status")));
    const QString opsIp = valueText(obj.value(QLatin1String("ops_ip")));
    if (!status.contains(QLatin1String("union")))
        return out;
    out.accepted = true;

    // Checked at every answer: what this PC's networks allow can change while connected.
    const bool newValue = opsIp != out.state.announcedOpsIp;
    // Stored even when refused, after newValue was taken from the old text; this keeps a repeated
    // refusal from being logged again.
    out.state.announcedOpsIp = opsIp;
    if (acceptableOpsIp(opsIp, ownSubnets)) {
        if (opsIp != out.state.opsIp) {
            out.state.opsIp = opsIp;
            out.log << logtext::streamed("get the OPS IP:", opsIp);
        }
    } else {
        // An address the receiver no longer announces, or one off this PC's networks, must not
        // stay in use: the cast goes to the receiver itself.
        out.state.opsIp.clear();
        if (newValue)
            out.log << logtext::streamed("ignoring OPS IP outside this PC's networks:", opsIp);
    }

    // The answer counts as accepted from here on, with or without a source.
    if (!obj.contains(QLatin1String("currentSource")))
        return out;
    bool ok = false;
    int v = valueText(obj.value(QLatin1String("currentSource"))).toInt(&ok, 10);
    if (!ok)
        v = 0;
    // Sources 2 and 3 are stored alike, so a switch between them gives no code.
    const int s = v == 3 ? 2 : v;
    if (s == out.state.currentSource)
        return out;
    // The first report after -1 only sets the source; it is not a change.
    if (out.state.currentSource != -1)
        out.codes << CONNECT_STATUS_SOURCE_CHANGED;
    out.state.currentSource = s;

    // Reached only when the source has just become 1, so the hotspot codes are not repeated with
    // each answer.
    if (s == 1 && obj.contains(QLatin1String("isWifiApEnable"))) {
        const QString ap = valueText(obj.value(QLatin1String("isWifiApEnable")));
        if (!ap.contains(QLatin1String("true")))
            out.codes << CONNECT_STATUS_HOTSPOT_OFF;
        else if (!receiverIp.endsWith(QLatin1String(".1")))
            out.codes << CONNECT_STATUS_NOT_ON_HOTSPOT;
    }
    return out;
}

QString castIp(const ServerInfoState &state, const QString &receiverIp)
{
    // castIp() tests for 3 as well, although apply() stores that source as 2.
    if (!state.opsIp.isEmpty() && state.currentSource != 2 && state.currentSource != 3)
        return state.opsIp;
    return receiverIp;
}

}  // namespace serverinfo
