#pragma once

// A scriptable update server for the updater's tests: it answers the update check and serves the
// package with HEAD and GET, with or without byte ranges, and can misbehave on purpose (pause,
// reset, error status, silence). HTTP/1.1 on 127.0.0.1 only; one request per connection
// ("Connection: close"). Written from the server's side: it shares no code with the client.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

class FakeUpdateServer : public QObject
{
    Q_OBJECT
public:
    // One request as the server read it.
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    // How the package path is served.
    struct Package
    {
        QByteArray bytes;
        QByteArray acceptRanges = "bytes";  // the header's value; empty: no header
        bool honourRange = true;            // false: every GET gets 200 and the whole file
        bool contentLength = true;          // false: no Content-Length, the body ends with the close
        int status = 200;                   // anything else: that status with a short error page
        qint64 pauseAt = -1;                // body offset (of the whole file) where sending pauses...
        int pauseMs = 0;                    // ...for this long
        qint64 resetAt = -1;                // body offset where the connection is dropped
        QByteArray wrongContentRange;       // sent instead of the right Content-Range on a 206
        int headStatus = 0;                 // the HEAD's status when not 0 (e.g. 405)
        QByteArray redirectTo;              // answer 302 with this Location instead
    };

    explicit FakeUpdateServer(QObject *parent = nullptr);
    ~FakeUpdateServer() override;

    bool start();
    quint16 port() const;
    QString baseUrl() const;   // "http://127.0.0.1:<port>"
    QString checkUrl() const;  // baseUrl + "/app_update.php"
    QString packageUrl(const QString &name = QStringLiteral("/pkg/NorvaltClient.deb")) const;

    // The check's answer: status and body (default 200 and {"code":1}); silent: never answer.
    void setCheckAnswer(const QByteArray &body, int status = 200);
    void setCheckSilent(bool silent);

    // A package under a path ("/pkg/..."); other paths answer 404.
    void setPackage(const QString &path, const Package &package);

    // Every request for path (the check's included) gets 200 and a body that never ends: it is
    // sent as fast as the client takes it until the client closes. announcedLength >= 0 sends
    // that "Content-Length" (a lie), to HEAD only when headOnly; otherwise none.
    void setEndless(const QString &path, qint64 announcedLength = -1, bool headOnly = false);
    // Body bytes the endless answers have handed to the socket so far, and whether one of their
    // connections is still open.
    qint64 endlessBytesSent() const { return m_endlessSent; }
    bool endlessOpen() const { return m_endlessOpen > 0; }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsFor(const QByteArray &method, const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }

    // An answer body for the check: the keys as given (values are JSON already).
    static QByteArray answer(const QList<QPair<QString, QString>> &jsonMembers);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);
    void servePackage(QTcpSocket *socket, const Request &request, const Package &package);
    void sendBody(QTcpSocket *socket, const QByteArray &bytes, qint64 from, qint64 to, const Package &package,
                  bool closeAfter);
    struct Endless
    {
        qint64 announcedLength = -1;
        bool headOnly = false;
    };
    void serveEndless(QTcpSocket *socket, const Request &request, const Endless &endless);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    QByteArray m_checkBody = "{\"code\":1}";
    int m_checkStatus = 200;
    bool m_checkSilent = false;
    QHash<QString, Package> m_packages;
    QHash<QString, Endless> m_endless;
    qint64 m_endlessSent = 0;
    int m_endlessOpen = 0;
};
