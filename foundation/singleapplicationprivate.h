#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/sharedblock.h"
#include "platform/userscope.h"

class QLocalServer;
class QLocalSocket;
class SingleApplication;

class SingleApplicationPrivate : public QObject
{
    Q_OBJECT
public:
    // The shared block: primary flag at 0, three reserved bytes, the secondary counter at 4.
    static const int kBlockSize = 8;

    enum ConnectionType : char {
        kNewInstance = 'N',
        kSecondaryInstance = 'S',
        kReconnect = 'R',
    };

    enum class AnnounceResult {
        Announced,   // the primary got the announcement
        NoPrimary,   // nothing listens on the server's name: the primary is gone
        NotReached,  // something listens, but the announcement did not get through in time
    };

    enum class ParseResult { Valid, Incomplete, Invalid };

    SingleApplicationPrivate(SingleApplication *q, int options);
    ~SingleApplicationPrivate() override;

    // Base64 of SHA-256("SingleApplication" "Tamrik quorix client") with '/' made '_'.
    static QString makeInstanceKey();

    // The check text that ends an announcement, over the bytes that precede it.
    static QByteArray checkText(const QByteArray &preceding);

    static QByteArray buildAnnouncement(const QString &key, char type, quint32 instanceId);

    // Reads an announcement from the front of data. On Valid, type, instanceId and length (the
    // bytes it took) are set; what follows is a message.
    static ParseResult parseAnnouncement(const QByteArray &data, const QString &key, char *type, quint32 *instanceId,
                                         int *length);

    // Per-user names, both in the user's private folder (empty when there is none): the local
    // server's socket path and the shared block's file. Nothing of the guard lies where another
    // user could take it first, so no other user can turn this user's copies away.
    static QString serverNameFor(const QString &key, const platform::UserScope &scope);
    static QString blockKeyFor(const QString &key, const platform::UserScope &scope);

    // Runs the start-up decision; returns true when this copy may run (primary or secondary).
    bool start(bool allowSecondary, int timeout);

    bool becomePrimary(bool reset, bool lockHeld, bool takeOver);
    AnnounceResult announceToPrimary(int timeout, char type);
    // True when something accepts connections on the server name.
    bool primaryAnswers(int timeout) const;

    bool isPrimary() const { return m_server != nullptr; }

public slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket *socket, uint instanceId);
    void slotClientConnectionClosed(QLocalSocket *socket, uint instanceId);

public:
    std::unique_ptr<platform::SharedBlock> m_memory;
    SingleApplication *m_q = nullptr;
    std::unique_ptr<QLocalSocket> m_socket;
    std::unique_ptr<QLocalServer> m_server;
    quint32 m_instanceNumber = 0;
    QString m_instanceKey;
    QString m_serverName;
    int m_options = 0;
    QStringList m_problems;  // for SingleApplication::takeProblems
};
