/*
 * Lets another process drive a FakeReceiver through a local socket. Each non-blank line that
 * arrives is parsed as JSON and passed to handle(), which selects a branch by "cmd", turns the
 * fields into calls on the receiver and returns the answer object that is written back as one
 * line. Nothing is remembered here between commands: settings, scripts and records live in the
 * receiver. Answers carry "ok", and those built by fail() add an "error" text.
 */
#include "controlserver.h"

#include "fakereceiver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace fakereceiver {

namespace {
// 1,048,576 bytes, compared with what is still buffered without a newline.
constexpr int kMaxLine = 1024 * 1024;

QJsonObject fail(const QString &why)
{
    return {{"ok", false}, {"error", why}};
}

// Works for any record type whose toJson() result can be stored in a QJsonArray, which spares one
// loop per kind of record.
template <typename T>
QJsonArray toArray(const QList<T> &items)
{
    QJsonArray out;
    for (const T &item : items)
        out.append(item.toJson());
    return out;
}

// Callers must check the result before using *port, since a missing or unknown name is reported
// only through the return value.
bool portArg(const QJsonObject &request, Port *port)
{
    return portFromName(request.value("port").toString(), port);
}

// "hex" wins if both fields are present and allows bytes that are not valid text: "0aff" becomes
// the two bytes 0A FF. With neither field the result is empty.
QByteArray bytesArg(const QJsonObject &request)
{
    if (request.contains("hex"))
        return QByteArray::fromHex(request.value("hex").toString().toLatin1());
    return request.value("text").toString().toUtf8();
}
}  // namespace

// The receiver is borrowed, not owned, and must outlive this object.
ControlServer::ControlServer(FakeReceiver *receiver, QObject *parent) : QObject(parent), m_receiver(receiver)
{
}

// A socket file left by an earlier run would make listen() fail, so it is removed first. The
// access option only takes effect if set before listening, and limits connections to the same
// user.
bool ControlServer::listen(const QString &path)
{
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    // One signal may stand for several waiting clients, hence the loop. A socket deletes itself
    // once its client has gone.
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

void ControlServer::onReadyRead(QLocalSocket *socket)
{
    // One readyRead may bring half a line or several lines. Complete ones are answered in turn,
    // and an unfinished one stays in the socket's buffer until more bytes arrive.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Valid JSON that is not an object, such as [1], is refused here as well, although the
        // parser then has no error of its own to report.
        const QJsonObject answer = doc.isObject()
                                       ? handle(doc.object())
                                       : fail(QStringLiteral("not a JSON object: %1").arg(error.errorString()));
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        // Pushes the answer out before the next line is handled, which may be a long wait.
        socket->flush();
    }
    // Whatever remains after the loop is a line without its end, so a client that never sends a
    // newline cannot grow the buffer without bound. Disconnecting still lets the pending error
    // answer go out.
    if (socket->bytesAvailable() > kMaxLine) {
        socket->write(QJsonDocument(fail("line too long")).toJson(QJsonDocument::Compact) + '\n');
        socket->disconnectFromServer();
    }
}

QJsonObject ControlServer::handle(const QJsonObject &request)
{
    const QString cmd = request.value("cmd").toString();
    // Ten seconds applies when "ms" is absent or not a number; only the wait command uses it.
    const int ms = request.value("ms").toInt(10000);
    Port port = Port::Control;

    if (cmd == QLatin1String("ping"))
        return {{"ok", true}, {"audioPort", m_receiver->audioPort()}, {"ms", m_receiver->elapsedMs()}};
    // The signal goes out before the answer is written, so a connected slot must not destroy this
    // object or the socket directly.
    if (cmd == QLatin1String("quit")) {
        emit quitRequested();
        return {{"ok", true}};
    }
    if (cmd == QLatin1String("set")) {
        QString unknown;
        // One updateConfig() call covers the whole request. An unknown key does not stop the loop:
        // {"cmd":"set","pin":"1234","zzz":1} changes the pin and still answers "unknown setting
        // zzz". With several bad keys only the last one is named.
        m_receiver->updateConfig([&](FakeReceiverConfig &c) {
            for (auto it = request.begin(); it != request.end(); ++it) {
                const QString key = it.key();
                const QJsonValue v = it.value();
                if (key == "cmd")
                    continue;
                else if (key == "name")
                    c.name = v.toString();
                else if (key == "flags")
                    c.flags = v.toString();
                else if (key == "discoveryReply")
                    c.discoveryReply = v.toString().toUtf8();
                else if (key == "serverInfo")
                    c.serverInfo = v.toObject();
                else if (key == "serverInfoRaw")
                    c.serverInfoRaw = v.toString().toUtf8();
                else if (key == "videoSetupAnswerRaw")
                    c.videoSetupAnswerRaw = v.toString().toUtf8();
                else if (key == "audioSetupAnswerRaw")
                    c.audioSetupAnswerRaw = v.toString().toUtf8();
                else if (key == "optionsAnswerRaw")
                    c.optionsAnswerRaw = v.toString().toUtf8();
                else if (key == "pin")
                    c.pin = v.toString();
                else if (key == "castWidth")
                    c.castWidth = v.toInt();
                else if (key == "castHeight")
                    c.castHeight = v.toInt();
                else if (key == "framerate")
                    c.framerate = v.toInt();
                else if (key == "feature")
                    c.feature = v.toInt();
                else if (key == "answerVideoSetup")
                    c.answerVideoSetup = v.toBool();
                else if (key == "answerAudioSetup")
                    c.answerAudioSetup = v.toBool();
                else if (key == "offerMousePort")
                    c.offerMousePort = v.toBool();
                else if (key == "mousePortValue")
                    c.mousePortValue = quint16(v.toInt());
                else if (key == "optionsJson")
                    c.optionsJson = v.toObject();
                else if (key == "screenshotChunk")
                    c.screenshotChunk = qMax(1, v.toInt());
                else if (key == "screenshotFile") {
                    // The file is read now, by this process, so later changes to it have no
                    // effect. If it cannot be opened the previous picture stays in place.
                    QFile file(v.toString());
                    if (file.open(QIODevice::ReadOnly))
                        c.screenshotJpeg = file.readAll();
                    else
                        unknown = QStringLiteral("screenshotFile (cannot read %1)").arg(v.toString());
                } else if (key == "pngEvery")
                    c.pngEvery = qMax(1, v.toInt());
                else
                    unknown = key;
            }
        });
        if (!unknown.isEmpty())
            return fail(QStringLiteral("unknown setting %1").arg(unknown));
        return {{"ok", true}};
    }
    if (cmd == QLatin1String("script")) {
        if (!portArg(request, &port))
            return fail("unknown port");
        // Starts from a new script each time, so fields left out fall back to the defaults used
        // here and do not keep their earlier values. Behaviours meant to act together have to come
        // in one command.
        PortScript s;
        s.refuse = request.value("refuse").toBool();
        s.silent = request.value("silent").toBool();
        s.answerDelayMs = request.value("answerDelayMs").toInt();
        s.splitAnswer = request.value("splitAnswer").toBool();
        s.splitGapMs = request.value("splitGapMs").toInt(200);
        s.closeAfter = request.value("closeAfter").toInt();
        s.stopReading = request.value("stopReading").toBool();
        m_receiver->setScript(port, s);
        return {{"ok", true}};
    }
    if (cmd == QLatin1String("send")) {
        if (!portArg(request, &port))
            return fail("unknown port");
        return {{"ok", true}, {"connections", m_receiver->sendRaw(port, bytesArg(request))}};
    }
    if (cmd == QLatin1String("keepalive-command")) {
        // "command" may hold any JSON value and is wrapped into a body by the receiver. Without
        // it, the "hex" or "text" bytes become the body unchanged, which allows malformed ones.
        if (request.contains("command"))
            m_receiver->queueKeepAliveCommand(request.value("command"));
        else
            m_receiver->queueKeepAliveBody(bytesArg(request));
        return {{"ok", true}};
    }
    if (cmd == QLatin1String("close")) {
        if (!portArg(request, &port))
            return fail("unknown port");
        m_receiver->closeConnections(port);
        return {{"ok", true}};
    }
    if (cmd == QLatin1String("clear")) {
        m_receiver->clearRecords();
        return {{"ok", true}};
    }
    if (cmd == QLatin1String("wait")) {
        const QString what = request.value("for").toString();
        const int count = request.value("count").toInt(1);
        // A timeout answers "ok": false with no "error", unlike an unknown target. A bad port with
        // "request" or "connection" falls through to the last branch and is reported as something
        // that cannot be waited for. Probe and screenshot requests are both discovery datagrams,
        // told apart by command number 0 or 26.
        bool ok = false;
        if (what == "frame")
            ok = m_receiver->waitForFrames(count, ms);
        else if (what == "tone")
            ok = m_receiver->waitForTone(request.value("hz").toDouble(), ms, request.value("tolerance").toDouble());
        else if (what == "request" && portArg(request, &port))
            ok = m_receiver->waitForRequest(port, request.value("method").toString().toLatin1(), ms, count);
        else if (what == "connection" && portArg(request, &port))
            ok = m_receiver->waitForConnection(port, ms, count);
        else if (what == "service")
            ok = m_receiver->waitForServiceMessage(request.value("keyword").toString(), ms, count);
        else if (what == "pointer")
            ok = m_receiver->waitForPointer(ms, count);
        else if (what == "audio")
            ok = m_receiver->waitForAudioPackets(count, ms);
        else if (what == "probe")
            ok = m_receiver->waitForDiscovery(0, ms, count);
        else if (what == "screenshot")
            ok = m_receiver->waitForDiscovery(26, ms, count);
        else
            return fail(QStringLiteral("cannot wait for %1").arg(what));
        return {{"ok", ok}};
    }
    if (cmd == QLatin1String("query")) {
        // The lists are those recorded so far and asking does not empty them. "received" and
        // "connections" also need a valid port, otherwise they end at the final error. Raw bytes
        // travel as hex because JSON strings cannot carry arbitrary bytes.
        const QString what = request.value("what").toString();
        if (what == "control")
            return {{"ok", true}, {"items", toArray(m_receiver->controlRequests())}};
        if (what == "keepalive")
            return {{"ok", true}, {"items", toArray(m_receiver->keepAliveRequests())}};
        if (what == "video")
            return {{"ok", true}, {"items", toArray(m_receiver->videoMessages())}};
        if (what == "frames")
            return {{"ok", true}, {"items", toArray(m_receiver->decodedFrames())}};
        if (what == "audio")
            return {{"ok", true},
                    {"items", toArray(m_receiver->audioPackets())},
                    {"frequency", m_receiver->dominantFrequency()}};
        if (what == "pointer")
            return {{"ok", true}, {"items", toArray(m_receiver->pointerDatagrams())}};
        if (what == "service")
            return {{"ok", true}, {"items", toArray(m_receiver->serviceMessages())}};
        if (what == "discovery")
            return {{"ok", true}, {"items", toArray(m_receiver->discoveryDatagrams())}};
        if (what == "errors")
            return {{"ok", true}, {"items", toArray(m_receiver->protocolErrors())}};
        if (what == "received" && portArg(request, &port))
            return {{"ok", true}, {"hex", QString::fromLatin1(m_receiver->receivedBytes(port).toHex())}};
        if (what == "connections" && portArg(request, &port))
            return {{"ok", true},
                    {"count", m_receiver->connectionCount(port)},
                    {"open", m_receiver->openConnections(port)}};
        return fail(QStringLiteral("cannot query %1").arg(what));
    }
    return fail(QStringLiteral("unknown command %1").arg(cmd));
}

}  // namespace fakereceiver
