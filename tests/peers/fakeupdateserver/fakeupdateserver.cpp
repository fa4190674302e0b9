/*
 * Serves prepared HTTP answers on a loopback port, so that a downloading client can be tested
 * against redirects, error statuses, ranges, pauses, cut connections and bodies without end. Bytes
 * gather per socket in m_buffers until a whole request is there; it is then recorded, announced
 * through requestReceived and passed to respond. That looks at the endless paths first, then the
 * update check, then the packages. Answers announce Connection: close, so a connection serves one
 * request. Everything runs from socket signals and timers, without blocking.
 */
#include "fakeupdateserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// "bytes=<first>-" or "bytes=<first>-<last>"; false when it is no such range.
bool parseRange(const QByteArray &value, qint64 size, qint64 *first, qint64 *last)
{
    const QByteArray v = value.trimmed();
    if (!v.toLower().startsWith("bytes="))
        return false;
    const QByteArray spec = v.mid(6);
    const int dash = spec.indexOf('-');
    // Refuses a suffix range such as "bytes=-500" along with a missing dash. The outputs are still
    // untouched here, so the caller's defaults stand.
    if (dash <= 0)
        return false;
    bool ok = false;
    *first = spec.left(dash).toLongLong(&ok);
    if (!ok)
        return false;
    // An open range runs to the last byte: with a size of 1000, "100-" gives 100 and 999.
    const QByteArray end = spec.mid(dash + 1);
    *last = end.isEmpty() ? size - 1 : end.toLongLong(&ok);
    return ok && *first <= *last;
}

}  // namespace

FakeUpdateServer::FakeUpdateServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeUpdateServer::onNewConnection);
}

FakeUpdateServer::~FakeUpdateServer()
{
    // Works on a copy of the keys, because abort() emits disconnected and that handler removes the
    // socket from m_buffers during the loop.
    const QList<QTcpSocket *> sockets = m_buffers.keys();
    for (QTcpSocket *s : sockets)
        s->abort();
}

bool FakeUpdateServer::start()
{
    // Port 0 lets the system pick a free one, so port() and the URLs are of use only after this
    // has succeeded.
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 FakeUpdateServer::port() const
{
    return m_server.serverPort();
}

QString FakeUpdateServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeUpdateServer::checkUrl() const
{
    return baseUrl() + QStringLiteral("/app_update.php");
}

QString FakeUpdateServer::packageUrl(const QString &name) const
{
    // The name is appended as it is, so it needs its leading slash, just like the path given to
    // setPackage.
    return baseUrl() + name;
}

void FakeUpdateServer::setCheckAnswer(const QByteArray &body, int status)
{
    m_checkBody = body;
    m_checkStatus = status;
}

void FakeUpdateServer::setCheckSilent(bool silent)
{
    m_checkSilent = silent;
}

void FakeUpdateServer::setPackage(const QString &path, const Package &package)
{
    m_packages.insert(path, package);
}

void FakeUpdateServer::setEndless(const QString &path, qint64 announcedLength, bool headOnly)
{
    m_endless.insert(path, Endless{announcedLength, headOnly});
}

// Compares the path with its query string still attached, unlike respond, which cuts the query off
// before its lookup.
QList<FakeUpdateServer::Request> FakeUpdateServer::requestsFor(const QByteArray &method, const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests)
        if (r.method == method && r.path == path)
            out << r;
    return out;
}

// Names get quotes here but values go in raw, so a string value must bring its own: the pairs (a,
// 1) and (b, "x") with quotes around x give {"a":1,"b":"x"}.
QByteArray FakeUpdateServer::answer(const QList<QPair<QString, QString>> &jsonMembers)
{
    QByteArray out = "{";
    for (int i = 0; i < jsonMembers.size(); ++i) {
        if (i)
            out += ',';
        out += '"' + jsonMembers.at(i).first.toUtf8() + "\":" + jsonMembers.at(i).second.toUtf8();
    }
    return out + '}';
}

void FakeUpdateServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Dropping the entry makes onReadyRead ignore the socket from now on. deleteLater, since
        // the socket is still emitting this signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeUpdateServer::onReadyRead(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    // A reference into the map, not to be used once respond has run: closing the socket can remove
    // the entry.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing header counts as 0, so a plain GET is complete at the empty line. If the body is
    // still short, the head is parsed afresh on the next readyRead.
    const int length = request.headers.value("content-length").toInt();
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    // Recorded before the signal, so that a directly connected slot already finds it with
    // requestsFor.
    m_requests << request;
    emit requestReceived();
    respond(socket, request);
}

void FakeUpdateServer::respond(QTcpSocket *socket, const Request &request)
{
    const QByteArray path =
        request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    const auto endless = m_endless.constFind(QString::fromUtf8(path));
    if (endless != m_endless.constEnd()) {
        serveEndless(socket, request, endless.value());
        return;
    }
    if (path == "/app_update.php") {
        // No answer and no close: the client is left waiting, although its request has been
        // recorded.
        if (m_checkSilent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_checkStatus) + ' ' + reason(m_checkStatus)
                          + "\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(m_checkBody.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + m_checkBody);
        // disconnectFromHost closes only after the queued bytes are written, where abort would
        // throw them away.
        socket->disconnectFromHost();
        return;
    }
    const auto it = m_packages.constFind(QString::fromUtf8(path));
    if (it == m_packages.constEnd()) {
        Package missing;
        missing.status = 404;
        servePackage(socket, request, missing);
        return;
    }
    servePackage(socket, request, it.value());
}

void FakeUpdateServer::servePackage(QTcpSocket *socket, const Request &request, const Package &package)
{
    if (!package.redirectTo.isEmpty()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + package.redirectTo
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // A headStatus of 0 means none is set. Otherwise HEAD can fail while GET on the same path
    // still works.
    const int failure = request.method == "HEAD" && package.headStatus ? package.headStatus : package.status;
    if (failure != 200) {
        const QByteArray page = "<html>" + QByteArray::number(failure) + "</html>";
        socket->write("HTTP/1.1 " + QByteArray::number(failure) + ' ' + reason(failure)
                      + "\r\nContent-Length: " + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n"
                      + (request.method == "HEAD" ? QByteArray() : page));
        socket->disconnectFromHost();
        return;
    }
    const qint64 size = package.bytes.size();
    qint64 first = 0;
    // Inclusive, as in Content-Range. An empty package gives -1, and last - first + 1 then
    // correctly announces 0 bytes.
    qint64 last = size - 1;
    int status = 200;
    if (package.honourRange && request.headers.contains("range")
        && parseRange(request.headers.value("range"), size, &first, &last)) {
        if (first >= size) {
            socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + QByteArray::number(size)
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // An end past the package is cut back: 900-2000 of 1000 bytes is served as 900-999.
        last = qMin(last, size - 1);
        status = 206;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (!package.acceptRanges.isEmpty())
        head += "Accept-Ranges: " + package.acceptRanges + "\r\n";
    if (status == 206) {
        // A wrongContentRange falsifies the header alone; the bytes sent are still those asked
        // for.
        const QByteArray range =
            package.wrongContentRange.isEmpty()
                ? "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size)
                : package.wrongContentRange;
        head += "Content-Range: " + range + "\r\n";
    }
    // Left out, the client can tell the end of the body only from the close.
    if (package.contentLength)
        head += "Content-Length: " + QByteArray::number(last - first + 1) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (request.method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    sendBody(socket, package.bytes, first, last + 1, package, true);
}

// Sends the bytes from 'from' up to but not including 'to', unless a pause or a drop comes first.
// Both offsets count from the start of the package, not of the range. With 1000 bytes, pauseAt 300
// and resetAt 600, it writes 0-299, waits, calls itself for the rest, writes 300-599 and aborts.
void FakeUpdateServer::sendBody(QTcpSocket *socket, const QByteArray &bytes, qint64 from, qint64 to,
                                const Package &package, bool closeAfter)
{
    qint64 stop = to;
    if (package.resetAt >= from && package.resetAt < to)
        stop = package.resetAt;
    // Compared with the stop already shortened by resetAt, so a pause at or after the drop never
    // happens.
    const bool pause = package.pauseAt > from && package.pauseAt < stop && package.pauseMs > 0;
    if (pause)
        stop = package.pauseAt;
    socket->write(bytes.mid(from, stop - from));
    if (pause) {
        socket->flush();
        Package rest = package;
        rest.pauseAt = -1;
        // The client may hang up during the pause and the socket be deleted; the guard is then
        // null and the rest is not sent.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(package.pauseMs, this, [=] {
            if (guard)
                sendBody(guard, bytes, stop, to, rest, closeAfter);
        });
        return;
    }
    if (stop < to) {
        // Drop the connection mid-body.
        socket->flush();
        // abort() discards what is still queued, hence the flush before it.
        socket->abort();
        return;
    }
    if (closeAfter)
        socket->disconnectFromHost();
}

void FakeUpdateServer::serveEndless(QTcpSocket *socket, const Request &request, const Endless &endless)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    // A negative length is never announced. With headOnly, HEAD names the length but GET does not.
    if (endless.announcedLength >= 0 && (request.method == "HEAD" || !endless.headOnly))
        head += "Content-Length: " + QByteArray::number(endless.announcedLength) + "\r\n";
    socket->write(head + "Connection: close\r\n\r\n");
    if (request.method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    // Keep about a megabyte queued: as fast as the client reads, never faster.
    static const QByteArray chunk(64 * 1024, 'x');
    // Runs once below and again on every bytesWritten. From an empty queue it adds 16 chunks of 64
    // KiB to reach the limit; the state check ends it once the client has gone.
    const auto fill = [this, socket] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
            socket->write(chunk);
            // Counts bytes queued, which may be more than the client has received.
            m_endlessSent += chunk.size();
        }
    };
    ++m_endlessOpen;
    connect(socket, &QTcpSocket::bytesWritten, this, fill);
    connect(socket, &QTcpSocket::disconnected, this, [this] { --m_endlessOpen; });
    fill();
}
