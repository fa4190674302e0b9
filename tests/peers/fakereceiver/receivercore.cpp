/*
 * Plays the receiver's side of all ports from one event loop. Bytes from a TCP socket gather in
 * its Connection until a wire parser can take a whole message; that message is recorded, checked,
 * counted and, where the protocol has a reply, answered. Datagrams take the same path without the
 * gathering. Replies pass through answer() or answerDatagram(), which apply the port's script.
 * m_lock guards the configuration, scripts, queued keep-alive bodies and audio port number;
 * sockets, connections and decoders have no lock and belong to the thread that runs the loop.
 */
#include "receivercore.h"

#include "outputfolder.h"
#include "recorder.h"
#include "wireformat.h"
#include "tests/support/sharedport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QNetworkDatagram>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <sys/socket.h>

namespace fakereceiver {

namespace {
// Asked for on the audio and pointer sockets: 4194304 bytes, so that a burst can wait in the
// kernel while the thread serves other ports. The kernel may grant less.
constexpr int kAudioReceiveBuffer = 4 * 1024 * 1024;
// Datagrams taken from one UDP port per wake-up. A port whose datagrams come in faster than this
// thread handles them (audio on a loaded machine, under the sanitizers) must not keep the thread
// from the other ports: the client's "getserverinfo" on 8121 would go unanswered until it gives up.
constexpr int kDatagramsPerWake = 16;

QJsonObject defaultServerInfo()
{
    return {{"status", "union"}, {"ops_ip", ""}, {"currentSource", 2}, {"isWifiApEnable", "false"}};
}

QString peerText(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char(':') + QString::number(port);
}
}  // namespace

ReceiverCore::ReceiverCore(const FakeReceiverConfig &config, Recorder *recorder)
    : m_config(config), m_recorder(recorder)
{
}

ReceiverCore::~ReceiverCore() = default;

// Returns a copy taken under the lock. Handlers fetch it once and build their answer from it, so a
// change made meanwhile cannot mix old and new values in that answer.
FakeReceiverConfig ReceiverCore::config() const
{
    QMutexLocker lock(&m_lock);
    return m_config;
}

// The change runs with the lock held. It must be short and must not call the other accessors here,
// which take the same lock.
void ReceiverCore::updateConfig(const std::function<void(FakeReceiverConfig &)> &change)
{
    QMutexLocker lock(&m_lock);
    change(m_config);
}

PortScript ReceiverCore::script(Port port) const
{
    QMutexLocker lock(&m_lock);
    return m_scripts[static_cast<int>(port)];
}

// Stores the script and nothing else. Ports are opened or closed, and stalled reading is resumed,
// when applyScripts() runs.
void ReceiverCore::storeScript(Port port, const PortScript &script)
{
    QMutexLocker lock(&m_lock);
    m_scripts[static_cast<int>(port)] = script;
}

// Bodies are sent in the order queued, at most one per keep-alive answer; see keepAliveAnswer().
void ReceiverCore::queueKeepAliveBody(const QByteArray &body)
{
    QMutexLocker lock(&m_lock);
    m_keepAliveBodies.append(body);
}

quint16 ReceiverCore::boundAudioPort() const
{
    QMutexLocker lock(&m_lock);
    return m_audioPort;
}

bool ReceiverCore::isTcp(Port port) const
{
    return port != Port::Discovery && port != Port::Audio && port != Port::Pointer;
}

// For audio this is the configured number, which may be 0. The number the system really gave comes
// from boundAudioPort().
quint16 ReceiverCore::portNumber(Port port) const
{
    const FakeReceiverConfig c = config();
    switch (port) {
    case Port::Discovery:
        return c.discoveryPort;
    case Port::Service:
        return c.servicePort;
    case Port::Control:
        return c.controlPort;
    case Port::KeepAlive:
        return c.keepAlivePort;
    case Port::Video:
        return c.videoPort;
    case Port::Audio:
        return c.audioPort;
    case Port::Pointer:
        return c.pointerPort;
    case Port::Input:
        return c.inputPort;
    case Port::Stop:
        return c.stopPort;
    }
    return 0;
}

// The output folder and its event sink come before the ports, so that the first connection is
// already logged. Refused ports are skipped and can be opened later by applyScripts(). If one bind
// fails, stopAll() closes those that succeeded, so a failed start leaves nothing listening.
bool ReceiverCore::startAll(QString *error)
{
    const FakeReceiverConfig c = config();
    if (!c.outputDir.isEmpty()) {
        m_output = std::make_unique<OutputFolder>(c.outputDir);
        if (!m_output->isOk()) {
            *error = m_output->errorString();
            m_output.reset();
            return false;
        }
        OutputFolder *out = m_output.get();
        // The sink holds a bare pointer to m_output, so it has to be cleared before the folder is
        // destroyed; stopAll() keeps that order.
        m_recorder->setEventSink([out](const QJsonObject &event) { out->writeEvent(event); });
    }
    for (int i = 0; i < kPortCount; ++i) {
        const Port port = static_cast<Port>(i);
        if (script(port).refuse)
            continue;
        if (!(isTcp(port) ? listenTcp(port, error) : bindUdp(port, error))) {
            stopAll();
            return false;
        }
    }
    return true;
}

// Runs fn once from the event loop, even for 0 ms, so the calling handler has returned by then.
// Sockets may be gone when fn runs, so callers capture a QPointer or look the socket up again.
void ReceiverCore::later(int ms, const std::function<void()> &fn)
{
    // A timer owned by this object, so that one still pending at stop is deleted with the rest.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, fn] {
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
}

// Timers go first, so that no delayed answer fires during the teardown; then the ports, the
// accepted connections and at last the event sink and its folder, which still log the closing
// connections. It also copes with a half-finished start, since deleting a null port entry does
// nothing.
void ReceiverCore::stopAll()
{
    qDeleteAll(findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly));
    for (int i = 0; i < kPortCount; ++i)
        closePort(static_cast<Port>(i));
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        // abort() emits disconnected at once, and the handler from onNewConnection() would then
        // remove the entry and record the close itself. With the signals cut, the close is
        // recorded once, below.
        socket->disconnect(this);
        socket->abort();
        m_recorder->addConnection(m_connections.value(socket)->port, false);
        delete socket;
    }
    m_connections.clear();
    m_recorder->setEventSink(nullptr);
    m_output.reset();
}

// Returns true at once when the port already listens, so applyScripts() can call it for every port
// that should be open.
bool ReceiverCore::listenTcp(Port port, QString *error)
{
    if (m_servers[static_cast<int>(port)])
        return true;
    auto *server = new QTcpServer(this);
    const FakeReceiverConfig c = config();
    if (!server->listen(c.address, portNumber(port))) {
        *error = QStringLiteral("%1 port %2 on %3: %4")
                     .arg(portName(port))
                     .arg(portNumber(port))
                     .arg(c.address.toString(), server->errorString());
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, [this, port] { onNewConnection(port); });
    m_servers[static_cast<int>(port)] = server;
    return true;
}

// Like listenTcp(), does nothing for a port that is already bound. The discovery port may bind to
// every IPv4 address; the others stay on the configured one.
bool ReceiverCore::bindUdp(Port port, QString *error)
{
    const int i = static_cast<int>(port);
    if (m_udp[i])
        return true;
    auto *socket = new QUdpSocket(this);
    const FakeReceiverConfig c = config();
    const QHostAddress address =
        port == Port::Discovery && c.discoveryOnAnyAddress ? QHostAddress(QHostAddress::AnyIPv4) : c.address;
    quint16 number = portNumber(port);
    if (port == Port::Audio) {
        // With audioPort 0 the system picks a number, say 40000, and SETUP announces it. After a
        // refusal the port is bound to 40000 again, as the client still sends there.
        const quint16 held = boundAudioPort();
        if (held)
            number = held;  // a re-bind after a refusal keeps the announced port
    }
    QString why;
    const bool bound = port == Port::Discovery
                           ? bindBesideDiscovery(*socket, address, number, &why)
                           : socket->bind(address, number, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    // why is filled by the discovery branch alone; for other ports the text comes from the socket.
    if (!bound) {
        *error = QStringLiteral("%1 port %2 on %3: %4")
                     .arg(portName(port))
                     .arg(number)
                     .arg(address.toString(), why.isEmpty() ? socket->errorString() : why);
        delete socket;
        return false;
    }
    // Set after the bind, because before it there is no system socket for the option to act on.
    if (port == Port::Audio || port == Port::Pointer)
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kAudioReceiveBuffer);
    if (port == Port::Audio) {
        QMutexLocker lock(&m_lock);
        m_audioPort = socket->localPort();
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, port] { onDatagrams(port); });
    m_udp[i] = socket;
    // closeAfter counts from this bind, not from the start of the receiver.
    m_udpCount[i] = 0;
    return true;
}

// Closes the listening or bound socket only. TCP connections already accepted have no parent and
// stay open until they disconnect or stopAll() ends them.
void ReceiverCore::closePort(Port port)
{
    const int i = static_cast<int>(port);
    delete m_servers[i];
    m_servers[i] = nullptr;
    delete m_udp[i];
    m_udp[i] = nullptr;
}

// Brings the open ports in line with the stored scripts: refused ones are closed, missing ones
// opened, open ones left alone. A UDP port that closeAfter had unbound is therefore bound again
// here. A bind that fails is recorded as an error and the loop goes on with the next port.
void ReceiverCore::applyScripts()
{
    for (int i = 0; i < kPortCount; ++i) {
        const Port port = static_cast<Port>(i);
        const PortScript s = script(port);
        QString error;
        if (s.refuse)
            closePort(port);
        else if (!(isTcp(port) ? listenTcp(port, &error) : bindUdp(port, &error)))
            m_recorder->addError(port, error);
    }
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        const PortScript s = script(m_connections.value(socket)->port);
        // Qt stops taking data from the kernel once its buffer holds this much, so a size of 1
        // makes the sender's data pile up there. 0 means no limit.
        socket->setReadBufferSize(s.stopReading ? 1 : 0);
        // readyRead is not repeated for bytes that arrived while reading was stopped, so reading
        // is started by hand. The socket may disconnect before the timer fires, hence the second
        // look in m_connections.
        if (!s.stopReading && socket->bytesAvailable() > 0)
            later(0, [this, socket] {
                if (m_connections.contains(socket))
                    onReadyRead(socket);
            });
    }
    // The same restart for UDP: readyRead stays quiet until the datagram it announced has been
    // read.
    for (int i = 0; i < kPortCount; ++i) {
        if (m_udp[i] && !script(static_cast<Port>(i)).stopReading && m_udp[i]->hasPendingDatagrams()) {
            const Port port = static_cast<Port>(i);
            later(0, [this, port] { onDatagrams(port); });
        }
    }
}

// Writes straight to the sockets without answer(), so silent, delay and split settings have no
// effect here. Connections that are closing are not counted, and the note is recorded even when
// the count is 0.
int ReceiverCore::sendRaw(Port port, const QByteArray &bytes)
{
    int count = 0;
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        const auto connection = m_connections.value(socket);
        if (connection && connection->port == port && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            socket->flush();
            ++count;
        }
    }
    m_recorder->addNote(port, "sent", {{"hex", QString::fromLatin1(bytes.toHex())}, {"connections", count}});
    return count;
}

void ReceiverCore::closeConnections(Port port)
{
    // A copy of the keys, because disconnectFromHost() may emit disconnected at once and its
    // handler removes the entry from m_connections.
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        const auto connection = m_connections.value(socket);
        if (connection && connection->port == port)
            socket->disconnectFromHost();
    }
}

void ReceiverCore::onNewConnection(Port port)
{
    QTcpServer *server = m_servers[static_cast<int>(port)];
    // One newConnection signal can stand for several waiting clients, so the queue is emptied.
    while (server && server->hasPendingConnections()) {
        QTcpSocket *socket = server->nextPendingConnection();
        socket->setParent(nullptr);  // outlives a closed server until it disconnects
        auto connection = std::make_shared<Connection>();
        connection->port = port;
        connection->id = ++m_nextConnection[static_cast<int>(port)];
        m_connections.insert(socket, connection);
        m_recorder->addConnection(port, true);
        // A script set before the client connected must take effect now, as applyScripts() reaches
        // only connections that existed when it ran.
        if (script(port).stopReading)
            socket->setReadBufferSize(1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, port] {
            // remove() tells whether the entry was still there, so a connection is recorded as
            // closed at most once. The socket is deleted later because this runs inside its own
            // signal.
            if (m_connections.remove(socket))
                m_recorder->addConnection(port, false);
            socket->deleteLater();
        });
        // Bytes may have arrived before readyRead was connected. If the signal fires as well, the
        // later of the two calls reads nothing and returns.
        if (socket->bytesAvailable() > 0)
            later(0, [this, socket] {
                if (m_connections.contains(socket))
                    onReadyRead(socket);
            });
    }
}

void ReceiverCore::onReadyRead(QTcpSocket *socket)
{
    // The shared pointer keeps the Connection alive while a handler works on it, even if the
    // socket disconnects in the middle and its map entry is removed.
    const std::shared_ptr<Connection> it = m_connections.value(socket);
    if (!it)
        return;
    const Port port = it->port;
    if (script(port).stopReading)
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    // TCP does not keep message borders: a read may bring half a message or several. What the
    // handler cannot use yet stays in the buffer for the next read.
    it->buffer.append(bytes);
    switch (port) {
    case Port::Service:
        // Kept as written too, so a test can compare the client's bytes exactly.
        m_recorder->addReceived(port, bytes);
        handleService(socket, *it);
        break;
    case Port::Control:
    case Port::KeepAlive:
        handleRtsp(socket, *it);
        break;
    case Port::Video:
        handleVideo(socket, *it);
        break;
    default:
        // The PC never writes on the input and stop channels; keep what it wrote for the tests.
        m_recorder->addReceived(port, it->buffer);
        it->buffer.clear();
        break;
    }
}

// Counts one message and returns false when the connection has reached its limit; the caller then
// has to close it. With closeAfter 3 the first two messages return true and the third false, so
// the third is still handled before the close. 0 sets no limit.
bool ReceiverCore::countMessage(QTcpSocket *socket, Connection &connection)
{
    ++connection.messages;
    const int limit = script(connection.port).closeAfter;
    Q_UNUSED(socket);
    return !(limit > 0 && connection.messages >= limit);
}

// Sends one reply the way the port's script asks. With a delay of 100 ms and a split gap of 200 ms
// the first half leaves after about 100 ms and the second after about 300. The close, if wanted,
// follows the last byte written. The guard turns null when the socket is deleted, so a late timer
// does not touch it.
void ReceiverCore::answer(QTcpSocket *socket, const QByteArray &bytes, bool closeAfter)
{
    const auto connection = m_connections.value(socket);
    if (!connection)
        return;
    const PortScript s = script(connection->port);
    QPointer<QTcpSocket> guard(socket);
    auto finish = [guard, closeAfter] {
        if (guard && closeAfter) {
            guard->flush();
            guard->disconnectFromHost();
        }
    };
    // With nothing to send, a wanted close still happens, and at once: the answer delay does not
    // apply.
    if (s.silent || bytes.isEmpty()) {
        finish();
        return;
    }
    // Captures the script as it was when the request came in; a later change does not affect an
    // answer already waiting.
    auto write = [this, guard, bytes, s, finish] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        if (!s.splitAnswer || bytes.size() < 2) {
            guard->write(bytes);
            guard->flush();
            finish();
            return;
        }
        // An odd size puts the extra byte in the second part: 5 bytes go out as 2 and 3. A single
        // byte is not split.
        const int half = bytes.size() / 2;
        guard->write(bytes.left(half));
        guard->flush();
        const QByteArray rest = bytes.mid(half);
        later(s.splitGapMs, [guard, rest, finish] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            guard->write(rest);
            guard->flush();
            finish();
        });
    };
    if (s.answerDelayMs > 0)
        later(s.answerDelayMs, write);
    else
        write();
}

// Handles every complete message in the buffer, since a client may send several in one go.
// Problems found by the checks are recorded, but the message is still answered. An unknown keyword
// leaves the reply empty, so nothing is written.
void ReceiverCore::handleService(QTcpSocket *socket, Connection &connection)
{
    for (;;) {
        ServiceMessage message;
        QString error;
        const wire::Take taken = wire::takeServiceMessage(connection.buffer, &message, &error);
        if (taken == wire::Take::NeedMore)
            return;
        if (taken == wire::Take::Error) {
            m_recorder->addError(Port::Service, error);
            continue;
        }
        message.atMs = m_recorder->elapsedMs();
        message.connection = connection.id;
        m_recorder->addService(message);
        for (const QString &problem : wire::checkServiceMessage(message))
            m_recorder->addError(Port::Service, problem);
        const bool keepOpen = countMessage(socket, connection);
        const FakeReceiverConfig c = config();
        QByteArray reply;
        if (message.keyword == QLatin1String("getserverinfo")) {
            const QJsonObject info = c.serverInfo.isEmpty() ? defaultServerInfo() : c.serverInfo;
            reply = !c.serverInfoRaw.isEmpty() ? c.serverInfoRaw : QJsonDocument(info).toJson(QJsonDocument::Compact);
        } else if (message.keyword == QLatin1String("CHECKPASSWORD")) {
            // value(0) gives an empty string when the message carries no line, so a missing PIN is
            // compared like any other.
            const QString pin = message.lines.value(0);
            reply = !c.passwordAnswerRaw.isEmpty() ? c.passwordAnswerRaw
                    : pin == c.pin                 ? QByteArray("success")
                                                   : QByteArray("wrong pin");
        }
        answer(socket, reply, !keepOpen);
        // Writing the answer can end the connection, and the disconnect handler then removes it
        // from the map. The loop must not go on with such a socket.
        if (!keepOpen || !m_connections.contains(socket))
            return;
    }
}

// Takes requests off the buffer, records and checks them, then answers. Control and keep-alive
// share this path and differ in their checks, CSeq rule and answer. After a parse error the
// buffered bytes are dropped without a reply, but the connection stays open.
void ReceiverCore::handleRtsp(QTcpSocket *socket, Connection &connection)
{
    const Port port = connection.port;
    for (;;) {
        RtspRequest request;
        QString error;
        const wire::Take taken = wire::takeRtspRequest(connection.buffer, &request, &error);
        if (taken == wire::Take::NeedMore)
            return;
        if (taken == wire::Take::Error) {
            m_recorder->addError(port, error);
            connection.buffer.clear();
            return;
        }
        request.atMs = m_recorder->elapsedMs();
        request.connection = connection.id;
        request.plist = wire::plistToVariant(request.body);
        m_recorder->addRtsp(port, request);
        const QString receiverAddress = socket->localAddress().toString();
        const QStringList problems = port == Port::KeepAlive ? wire::checkKeepAliveRequest(request, receiverAddress)
                                                             : wire::checkControlRequest(request, receiverAddress);
        for (const QString &problem : problems)
            m_recorder->addError(port, problem);
        // One counter per connection, one step per request (the keep-alive's wraps at 65535).
        bool numeric = false;
        // A negative lastCseq means no number has been seen on this connection yet. On the
        // keep-alive port 65535 must be followed by (65535 + 1) % 65536 = 0; on the control port
        // numbers simply go up. A CSeq that is no number skips these checks and leaves lastCseq
        // alone.
        const qint64 cseq = request.header("CSeq").toLongLong(&numeric);
        if (numeric) {
            const qint64 expected = connection.lastCseq < 0   ? -1
                                    : port == Port::KeepAlive ? (connection.lastCseq + 1) % 65536
                                                              : connection.lastCseq + 1;
            if (expected >= 0 && cseq != expected)
                m_recorder->addError(port, QStringLiteral("CSeq %1 after %2").arg(cseq).arg(connection.lastCseq));
            if (port == Port::Control && connection.lastCseq < 0 && cseq != 0)
                m_recorder->addError(port, QStringLiteral("first CSeq of the session is %1").arg(cseq));
            // Taken over even when it was wrong, so one jump gives one error: for 4, 7, 8 only the
            // 7 is reported.
            connection.lastCseq = cseq;
        }
        const bool keepOpen = countMessage(socket, connection);
        answer(socket, port == Port::KeepAlive ? keepAliveAnswer(socket, request) : controlAnswer(request), !keepOpen);
        if (!keepOpen || !m_connections.contains(socket))
            return;
    }
}

// Chooses the answer by method and, for SETUP, by the type of the first stream: 110 gets the video
// answer, 96 the audio answer. In each case a raw answer wins over the switch that withholds the
// data, and that wins over the answer built from the configuration.
QByteArray ReceiverCore::controlAnswer(const RtspRequest &request)
{
    const FakeReceiverConfig c = config();
    const QByteArray cseq = request.header("CSeq");
    if (request.method == "SETUP") {
        const QVariantList streams = request.plist.toMap().value("streams").toList();
        // Missing or malformed parts of the plist turn into empty values, not failures, so type
        // becomes 0 and the request ends in the 400 below.
        const int type = streams.value(0).toMap().value("type").toInt();
        if (type == 110) {
            if (!c.videoSetupAnswerRaw.isEmpty())
                return c.videoSetupAnswerRaw;
            if (!c.answerVideoSetup)
                return wire::rtspAnswer(cseq);
            // These numbers go out as strings, unlike the ports in the audio answer.
            const QVariantMap body{{"casting_win_width", QString::number(c.castWidth)},
                                   {"casting_win_height", QString::number(c.castHeight)},
                                   {"Framerate", QString::number(c.framerate)},
                                   {"feature", QString::number(c.feature)}};
            return wire::rtspAnswer(cseq, wire::variantToPlist(body));
        }
        if (type == 96) {
            if (!c.audioSetupAnswerRaw.isEmpty())
                return c.audioSetupAnswerRaw;
            if (!c.answerAudioSetup)
                return wire::rtspAnswer(cseq);
            // The number really bound, since the configured one may be 0. With data port 40000 and
            // no configured control port, 40001 is announced.
            const quint16 dataPort = boundAudioPort();
            QVariantMap stream{{"type", 96},
                               {"dataPort", dataPort},
                               {"controlPort", c.audioControlPortValue ? c.audioControlPortValue : dataPort + 1}};
            if (c.offerMousePort)
                stream.insert("mousePort", c.mousePortValue);
            return wire::rtspAnswer(cseq, wire::variantToPlist(QVariantMap{{"streams", QVariantList{stream}}}));
        }
        return wire::rtspAnswer(cseq, QByteArray(), 400, "BadRequest");
    }
    if (request.method == "OPTIONS") {
        if (!c.optionsAnswerRaw.isEmpty())
            return c.optionsAnswerRaw;
        if (c.optionsJson.isEmpty())
            return wire::rtspAnswer(cseq);
        return wire::rtspAnswer(cseq, QJsonDocument(c.optionsJson).toJson(QJsonDocument::Compact));
    }
    if (request.method == "SET_PARAMETER" || request.method == "TEARDOWN")
        return wire::rtspAnswer(cseq);
    return wire::rtspAnswer(cseq, QByteArray(), 405, "NotAllowed");
}

namespace {
// The peer has closed its end: everything it sent has been read and only the end of the stream is
// left. An answer written now is never read.
bool peerClosed(QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return true;
    char byte = 0;
    // MSG_PEEK leaves the byte for Qt to read and MSG_DONTWAIT returns at once. 0 means the end of
    // the stream; 1 means unread data and -1 usually that nothing is waiting, and both count as
    // still open.
    return ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}
}  // namespace

QByteArray ReceiverCore::keepAliveAnswer(QTcpSocket *socket, const RtspRequest &request)
{
    const QByteArray cseq = request.header("CSeq");
    // A request the PC has given up on along with its connection (it drops one that answered too
    // late, six times in a row) gets a plain answer: the queued body waits for a connection that
    // is still read, as a command is not to be lost on one the PC has already left.
    if (peerClosed(socket)) {
        m_recorder->addNote(Port::KeepAlive, "answered a closed connection", {});
        return wire::rtspAnswer(cseq);
    }
    // At most one queued body is taken per answer, and the lock is released before the recorder is
    // called. With an empty queue the answer has no body.
    QByteArray body;
    {
        QMutexLocker lock(&m_lock);
        if (!m_keepAliveBodies.isEmpty())
            body = m_keepAliveBodies.takeFirst();
    }
    if (!body.isEmpty())
        m_recorder->addNote(Port::KeepAlive, "command", {{"body", QString::fromUtf8(body)}});
    return wire::rtspAnswer(cseq, body);
}

// Takes video messages off the buffer, records each and feeds the pictures to the decoder. Type
// 256 is the stream header; other types are treated as frames. This channel has no replies, so the
// script's closeAfter is applied here and not in answer(). Wrong order, a missing start code or a
// decoding failure is recorded and reading goes on.
void ReceiverCore::handleVideo(QTcpSocket *socket, Connection &connection)
{
    for (;;) {
        VideoMessage message;
        QString error;
        const wire::Take taken = wire::takeVideoMessage(connection.buffer, &message, &error);
        if (taken == wire::Take::NeedMore)
            return;
        if (taken == wire::Take::Error) {
            // Without a valid length the stream cannot be resynchronised: drop the connection.
            m_recorder->addError(Port::Video, error);
            connection.buffer.clear();
            socket->disconnectFromHost();
            return;
        }
        message.atMs = m_recorder->elapsedMs();
        message.connection = connection.id;
        if (message.type == 256)
            connection.sawStreamHeader = true;
        else if (!connection.sawStreamHeader)
            m_recorder->addError(Port::Video, QStringLiteral("frame before the stream header"));
        // The lengths are given because a QByteArray made from the bare literal would end at its
        // first zero byte and so be empty, and every payload begins with that.
        if (!message.payload.startsWith(QByteArray("\x00\x00\x00\x01", 4))
            && !message.payload.startsWith(QByteArray("\x00\x00\x01", 3)))
            m_recorder->addError(
                Port::Video, QStringLiteral("payload of type %1 does not begin with a start code").arg(message.type));
        m_recorder->addVideoMessage(message);
        if (message.type == 256) {
            // The decoder takes parameter sets only together with a picture: keep them for the
            // frame that follows.
            connection.parameterSets += message.payload;
            if (!countMessage(socket, connection)) {
                socket->disconnectFromHost();
                return;
            }
            continue;
        }
        // With 30 bytes of parameter sets and a frame of 5000 the decoder gets 5030 bytes in one
        // unit. The sets are then cleared, so the next frame goes in alone unless another header
        // comes first.
        const QByteArray unit = connection.parameterSets + message.payload;
        connection.parameterSets.clear();
        QString decodeError;
        // The callback runs inside decode(), after the decoder has stored the new picture, so
        // lastPicture() returns the frame being recorded. Decoder and frame index belong to the
        // receiver, not the connection, so numbering goes on after a reconnect.
        const bool ok = m_video.decode(
            unit,
            [this](int width, int height) {
                DecodedFrame frame;
                frame.atMs = m_recorder->elapsedMs();
                frame.index = m_frameIndex++;
                frame.width = width;
                frame.height = height;
                m_recorder->addDecodedFrame(frame);
                if (m_output) {
                    const int every = qMax(1, config().pngEvery);
                    // Indexes that divide evenly are written: with pngEvery 25 these are 0, 25,
                    // 50.
                    if (frame.index % every == 0)
                        m_output->writeFrame(m_video.lastPicture(), frame.index);
                }
            },
            &decodeError);
        if (!ok)
            m_recorder->addError(Port::Video, decodeError);
        if (!countMessage(socket, connection)) {
            socket->disconnectFromHost();
            return;
        }
    }
}

// Takes no lock and uses the decoder's own frame and scaler, so it has to run on the thread that
// decodes.
QImage ReceiverCore::lastPicture()
{
    return m_video.lastPicture();
}

void ReceiverCore::onDatagrams(Port port)
{
    const int i = static_cast<int>(port);
    if (script(port).stopReading)
        return;
    // m_udp is looked up on every round because the closeAfter branch below sets it to null, which
    // ends the loop.
    for (int taken = 0; m_udp[i] && m_udp[i]->hasPendingDatagrams(); ++taken) {
        if (taken == kDatagramsPerWake) {
            // The rest after the other ports have had their turn.
            later(0, [this, port] { onDatagrams(port); });
            return;
        }
        const QNetworkDatagram datagram = m_udp[i]->receiveDatagram();
        const QByteArray data = datagram.data();
        if (port == Port::Audio)
            handleAudio(data);
        else if (port == Port::Pointer)
            handlePointer(data);
        else
            handleDiscovery(data, datagram.senderAddress(), quint16(datagram.senderPort()));
        const int limit = script(port).closeAfter;
        // Datagrams are counted only while a limit is set. The one that reaches it has already
        // been handled and answered or scheduled.
        if (limit > 0 && ++m_udpCount[i] >= limit) {
            // This may run inside the socket's own readyRead, so deletion waits for the event
            // loop. Clearing the entry stops further reading at once.
            m_udp[i]->deleteLater();
            m_udp[i] = nullptr;
            m_recorder->addNote(port, "closed", {{"after", limit}});
        }
    }
}

void ReceiverCore::takeWaitingDatagrams()
{
    for (int i = 0; i < kPortCount; ++i) {
        const Port port = static_cast<Port>(i);
        // onDatagrams() returns after 16, so it is called until nothing waits: 40 datagrams take
        // three calls of 16, 16 and 8. The timers it set on the way then find an empty socket.
        while (m_udp[i] && !script(port).stopReading && m_udp[i]->hasPendingDatagrams())
            onDatagrams(port);
    }
}

// Checks the sequence, decodes the payload and records the result. The packet is recorded last,
// when its sample count is known and its sound is already stored, so whoever waits for a packet
// finds its PCM as well.
void ReceiverCore::handleAudio(const QByteArray &datagram)
{
    QByteArray payload;
    QString error;
    AudioPacket packet = wire::parseAudioDatagram(datagram, &payload, &error);
    packet.atMs = m_recorder->elapsedMs();
    if (!error.isEmpty())
        m_recorder->addError(Port::Audio, error);
    // The cast makes the number wrap: after 65535 the expected one is 0. A negative m_lastSequence
    // means no packet has come yet. A gap is kept as a note and not as an error, since UDP may
    // lose packets.
    if (packet.headerOk && m_lastSequence >= 0 && packet.sequence != quint16(m_lastSequence + 1))
        m_recorder->addNote(Port::Audio, "sequence-gap", {{"from", m_lastSequence}, {"to", packet.sequence}});
    if (packet.headerOk)
        m_lastSequence = packet.sequence;
    if (!payload.isEmpty()) {
        QVector<qint16> pcm;
        QString decodeError;
        const int samples = m_audio.decode(payload, &pcm, &decodeError);
        if (samples < 0 || !decodeError.isEmpty())
            m_recorder->addError(Port::Audio, decodeError);
        packet.decodedSamples = qMax(0, samples);
        if (!pcm.isEmpty()) {
            // The samples are interleaved stereo, so 960 values are 480 per channel.
            m_recorder->addPcm(pcm.constData(), pcm.size() / 2);
            if (m_output)
                m_output->appendPcm(pcm.constData(), pcm.size() / 2);
        }
    }
    m_recorder->addAudioPacket(packet);
}

// Records the datagram whatever is wrong with it, with each problem as an error of its own. A
// datagram without an image skips the picture checks.
void ReceiverCore::handlePointer(const QByteArray &datagram)
{
    QByteArray png;
    QString error;
    PointerDatagram p = wire::parsePointerDatagram(datagram, &png, &error);
    p.atMs = m_recorder->elapsedMs();
    if (!error.isEmpty())
        m_recorder->addError(Port::Pointer, error);
    if (p.headerOk && p.visible != 0 && p.visible != 1)
        m_recorder->addError(Port::Pointer, QStringLiteral("pointer visible flag %1").arg(p.visible));
    if (!png.isEmpty()) {
        const QImage image = QImage::fromData(png, "PNG");
        p.pngOk = !image.isNull();
        p.imageSize = image.size();
        if (!p.pngOk)
            m_recorder->addError(Port::Pointer, QStringLiteral("pointer image of %1 bytes is no PNG").arg(png.size()));
        // A PNG over 1350 bytes must have been replaced by its 16 x 16 version.
        if (p.pngOk && png.size() > 1350 && (image.width() > 16 || image.height() > 16))
            m_recorder->addError(Port::Pointer, QStringLiteral("pointer PNG of %1 bytes at %2x%3")
                                                    .arg(png.size())
                                                    .arg(image.width())
                                                    .arg(image.height()));
    }
    m_recorder->addPointer(p);
}

// Records the datagram before judging it, so tests also see those that are neither probe nor
// screenshot request. Those get an error and no answer. A valid command other than the probe is
// answered with a screenshot.
void ReceiverCore::handleDiscovery(const QByteArray &datagram, const QHostAddress &from, quint16 fromPort)
{
    DiscoveryDatagram d = wire::parseDiscoveryDatagram(datagram);
    d.atMs = m_recorder->elapsedMs();
    d.sender = peerText(from, fromPort);
    m_recorder->addDiscovery(d);
    if (!d.valid) {
        m_recorder->addError(Port::Discovery,
                             QStringLiteral("datagram of %1 bytes from %2 is neither a probe nor a screenshot request")
                                 .arg(datagram.size())
                                 .arg(d.sender));
        return;
    }
    const FakeReceiverConfig c = config();
    QList<QByteArray> out;
    if (d.command == wire::kProbeCommand) {
        // The reply names the configured address even when the socket is bound to every address,
        // as the client needs one it can connect to.
        out.append(c.discoveryReply.isEmpty() ? wire::discoveryReply(c.name, c.address.toString(), c.flags)
                                              : c.discoveryReply);
    } else {
        // Each screenshot answer gets a new image number, shared by its datagrams.
        out = wire::screenshotDatagrams(screenshotJpeg(), c.screenshotChunk, ++m_imageId);
    }
    answerDatagram(Port::Discovery, from, fromPort, out);
}

// The UDP counterpart of answer(): silent and answerDelayMs apply, the split settings do not. The
// whole list is sent in one go after the delay.
void ReceiverCore::answerDatagram(Port port, const QHostAddress &to, quint16 toPort, const QList<QByteArray> &datagrams)
{
    const PortScript s = script(port);
    if (s.silent || datagrams.isEmpty())
        return;
    auto send = [this, port, to, toPort, datagrams] {
        // Looked up when sending, not when scheduling: the port may have been closed or bound anew
        // during the delay.
        QUdpSocket *socket = m_udp[static_cast<int>(port)];
        if (!socket)
            return;
        for (const QByteArray &d : datagrams)
            socket->writeDatagram(d, to, toPort);
    };
    if (s.answerDelayMs > 0)
        later(s.answerDelayMs, send);
    else
        send();
}

// A configured picture wins. Otherwise one is drawn on first use and kept in m_generatedJpeg, so
// later requests get the same bytes.
QByteArray ReceiverCore::screenshotJpeg()
{
    const QByteArray configured = config().screenshotJpeg;
    if (!configured.isEmpty())
        return configured;
    if (m_generatedJpeg.isEmpty()) {
        QImage image(640, 360, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 640, 360);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::darkCyan);
        painter.fillRect(image.rect(), gradient);
        // The remainders keep the 30 x 20 blocks inside the picture: x ends at 599 + 30 = 629 of
        // 640 at most, y at 329 + 20 = 349 of 360.
        for (int i = 0; i < 40; ++i)
            painter.fillRect((i * 53) % 600, (i * 37) % 330, 30, 20, QColor::fromHsv((i * 29) % 360, 200, 230));
        // The painter must be finished before the image is saved.
        painter.end();
        QBuffer buffer(&m_generatedJpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", 90))
            m_recorder->addError(Port::Discovery, QStringLiteral("cannot make the screenshot JPEG"));
    }
    return m_generatedJpeg;
}

}  // namespace fakereceiver
