#pragma once

// The pure rules of the receiver's "getserverinfo" exchange on port 8121: the request, the
// reading of one JSON answer into status codes, and the cast address.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "connectstatus.h"
#include "foundation/adapterrules.h"

// What the connection manager remembers from the accepted answers.
struct ServerInfoState
{
    QString opsIp;           // the alternative cast address in use: the last one announced, when
                             // it was accepted; empty at first and after a refused one
    QString announcedOpsIp;  // the last "ops_ip" text announced, accepted or not
    int currentSource = -1;  // last input source (3 stored as 2); -1 before the first report

    bool operator==(const ServerInfoState &o) const
    {
        return opsIp == o.opsIp && announcedOpsIp == o.announcedOpsIp && currentSource == o.currentSource;
    }
};

struct ServerInfoOutcome
{
    ServerInfoState state;
    QList<int> codes;  // ConnectStatus codes to send, in order
    QStringList log;   // Debug lines to write, in order, as the logger streams their values
    bool accepted = false;
};

namespace serverinfo {

// "getserverinfo\r\nwindows\r\n" (24 bytes).
QByteArray request();
// "GETPASSWORDCONFIG\r\n<host>\r\n".
QByteArray passwordConfigRequest(const QString &hostName);

// A JSON value as the rules read it: number as its whole decimal text, bool as "true"/"false",
// string as it is; every double quote removed.
QString valueText(const QJsonValue &value);

// Whether an announced alternative address may be used: a dotted IPv4 address of another host on
// one of the PC's own subnets (adapterrules::onOwnSubnet: not loopback, not the PC itself, where
// another user's program could take the screen). Empty (no alternative) is acceptable too.
bool acceptableOpsIp(const QString &opsIp, const QVector<adapterrules::Subnet> &ownSubnets);

// Applies one answer text (one JSON object) to the state. A newly announced "ops_ip" is checked
// against ownSubnets; a refused one clears the alternative (the cast goes to the receiver
// itself) and is logged once, until another value is announced.
ServerInfoOutcome apply(const ServerInfoState &state, const QByteArray &text, const QString &receiverIp,
                        const QVector<adapterrules::Subnet> &ownSubnets);

// The address to cast to for this state.
QString castIp(const ServerInfoState &state, const QString &receiverIp);

}  // namespace serverinfo
