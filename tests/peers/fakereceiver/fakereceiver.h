#pragma once
// A receiver for tests: it listens on every port a real receiver offers, answers like a
// well-behaved one by default, can be scripted to misbehave port by port, records everything and
// decodes the video and audio it gets. It runs on a thread of its own, so a test may block.
//
//     fakereceiver::FakeReceiver rx(QHostAddress("127.0.0.2"));
//     QVERIFY(rx.start());
//     ... start the client against 127.0.0.2 ...
//     QVERIFY(rx.waitForFirstFrame(20000));
//     QVERIFY(rx.waitForTone(1000, 20000));

#include "records.h"

#include <QHostAddress>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

namespace fakereceiver {

// How one port behaves. The default is a well-behaved receiver.
struct PortScript
{
    bool refuse = false;       // not listening (TCP refused, UDP unbound)
    bool silent = false;       // accept and read, never answer
    int answerDelayMs = 0;     // answer this long after the request came in
    bool splitAnswer = false;  // write each answer in two halves, splitGapMs apart
    int splitGapMs = 200;
    int closeAfter = 0;        // close the connection (unbind the UDP port) after N messages; 0 never
    bool stopReading = false;  // stop reading: the sender's data piles up in the kernel
};

struct FakeReceiverConfig
{
    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.2"));
    // Broadcast probes reach only a socket bound to every address. Only for the lab's receiver
    // namespace: never in the machine's own namespace.
    bool discoveryOnAnyAddress = false;

    // Port numbers: the client uses the fixed ones; a self-test may move them.
    quint16 discoveryPort = 48689;
    quint16 servicePort = 8121;
    quint16 controlPort = 51040;
    quint16 keepAlivePort = 51060;
    quint16 videoPort = 51030;
    quint16 audioPort = 0;  // 0: any free port; announced as "dataPort"
    quint16 pointerPort = 51050;
    quint16 inputPort = 52020;
    quint16 stopPort = 52030;

    // Discovery answer "Norvalt392Air:<name>:<ip>:8121:1:flags=<flags>".
    QString name = QStringLiteral("Fake Receiver");
    QString flags = QStringLiteral("200");  // capability bits, hexadecimal
    QByteArray discoveryReply;              // when set, sent as it is instead

    // Service port.
    QJsonObject serverInfo;    // empty: {"status":"union","ops_ip":"","currentSource":2,"isWifiApEnable":"false"}
    QByteArray serverInfoRaw;  // when set, the "getserverinfo" answer as it is
    QString pin = QStringLiteral("1234");
    QByteArray passwordAnswerRaw;  // when set, the CHECKPASSWORD answer as it is

    // Video SETUP answer (strings in the plist); OPTIONS answer.
    int castWidth = 1920;
    int castHeight = 1080;
    int framerate = 30;
    int feature = 1;
    bool answerVideoSetup = true;  // false: SETUP of the video stream gets an empty 200
    bool answerAudioSetup = true;  // false: no ports offered (video only)
    bool offerMousePort = true;
    quint16 mousePortValue = 51050;     // "mousePort" announced
    quint16 audioControlPortValue = 0;  // "controlPort" announced (0: dataPort + 1)
    QJsonObject optionsJson;            // empty: OPTIONS answered with Content-Length 0
    // Whole answers sent as they are (status line and all), for malformed-answer cases.
    QByteArray videoSetupAnswerRaw;
    QByteArray audioSetupAnswerRaw;
    QByteArray optionsAnswerRaw;

    // Screenshots.
    QByteArray screenshotJpeg;   // empty: a generated 640x360 picture
    int screenshotChunk = 1024;  // payload bytes per datagram

    // Decoded output (program form): PNG frames, WAV audio, events.jsonl. Empty: nothing written.
    QString outputDir;
    int pngEvery = 25;  // write the 1st, then every Nth decoded frame
};

class ReceiverCore;
class Recorder;

class FakeReceiver
{
public:
    explicit FakeReceiver(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.2")));
    explicit FakeReceiver(const QString &address) : FakeReceiver(QHostAddress(address)) {}
    explicit FakeReceiver(const FakeReceiverConfig &config);
    ~FakeReceiver();
    FakeReceiver(const FakeReceiver &) = delete;
    FakeReceiver &operator=(const FakeReceiver &) = delete;

    // Binds every port that is not refused. False (with errorString) when a bind failed.
    bool start();
    void stop();
    QString errorString() const;
    qint64 elapsedMs() const;

    // --- script knobs (any time, from any thread) ---
    void setScript(Port port, const PortScript &script);
    PortScript script(Port port) const;
    FakeReceiverConfig config() const;
    // Changes the answers of a running receiver (not the addresses or port numbers).
    void updateConfig(const std::function<void(FakeReceiverConfig &)> &change);
    void setServerInfo(const QJsonObject &info);
    void setOptionsJson(const QJsonObject &json);
    quint16 audioPort() const;  // the bound data port (after start)

    // --- sending at a chosen moment ---
    // The next keep-alive answer carries {"command": value} (768 start, 769 stop, 770 pause).
    void queueKeepAliveCommand(const QJsonValue &command);
    // The next keep-alive answer carries this body as it is (not JSON, empty JSON, ...).
    void queueKeepAliveBody(const QByteArray &body);
    // Raw bytes to every open connection of a TCP port; returns how many connections got them.
    int sendRaw(Port port, const QByteArray &bytes);
    int sendInputEvent(const QByteArray &eightBytes) { return sendRaw(Port::Input, eightBytes); }
    int sendStopText(const QByteArray &text) { return sendRaw(Port::Stop, text); }
    void closeConnections(Port port);
    // Input events in the wire layout (big-endian fields).
    static QByteArray touchEvent(int action, int x, int y);
    static QByteArray mouseEvent(int action, int x, int y, int wheel = 0);    // type 5
    static QByteArray mouseEventLE(int action, int x, int y, int wheel = 0);  // type 6
    static QByteArray keyEvent(quint32 keysym, bool down);
    static QByteArray unicodeEvent(quint16 unit);

    // --- recorder queries (snapshots) ---
    QList<RtspRequest> controlRequests() const;    // 51040, in arrival order
    QList<RtspRequest> keepAliveRequests() const;  // 51060
    QList<VideoMessage> videoMessages() const;
    QList<DecodedFrame> decodedFrames() const;
    QImage lastPicture();  // latest decoded picture, RGB; null before one
    QList<AudioPacket> audioPackets() const;
    QList<PointerDatagram> pointerDatagrams() const;
    QList<ServiceMessage> serviceMessages() const;
    QList<DiscoveryDatagram> discoveryDatagrams() const;
    QList<ProtocolError> protocolErrors() const;
    QByteArray receivedBytes(Port port) const;                            // what the PC wrote on 8121, 52020, 52030
    int connectionCount(Port port) const;                                 // connections accepted so far
    int openConnections(Port port) const;                                 // connections open now
    QVector<qint16> pcm(int lastMs = 0) const;                            // decoded stereo PCM (interleaved), tail
    double dominantFrequency(int channel = 0, int windowMs = 200) const;  // 0 when silent
    bool toneAt(double hz, double tolerance = 0, int channel = 0) const;
    void clearRecords();
    // Records every datagram that reached the receiver's sockets before this call and waits
    // there unread (its thread may lag behind a busy sender); counts taken afterwards include
    // all that was sent before it.
    void takeWaitingDatagrams();

    // --- waits (poll the recorder; true when the condition held in time) ---
    bool waitForFirstFrame(int timeoutMs);
    bool waitForFrames(int count, int timeoutMs);
    bool waitForTone(double hz, int timeoutMs, double tolerance = 0);
    bool waitForRequest(Port port, const QByteArray &method, int timeoutMs, int count = 1);
    bool waitForConnection(Port port, int timeoutMs, int count = 1);
    bool waitForOpenConnection(Port port, int timeoutMs);
    bool waitForServiceMessage(const QString &keyword, int timeoutMs, int count = 1);
    bool waitForPointer(int timeoutMs, int count = 1);
    bool waitForAudioPackets(int count, int timeoutMs);
    bool waitForDiscovery(quint32 command, int timeoutMs, int count = 1);
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

    Recorder &recorder();

private:
    FakeReceiverConfig m_initial;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<ReceiverCore> m_core;
    class Thread;
    std::unique_ptr<Thread> m_thread;
    QString m_error;
};

}  // namespace fakereceiver
