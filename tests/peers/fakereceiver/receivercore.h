#pragma once
// The receiver's sockets and answers. Lives on the FakeReceiver's thread; the script and the
// answers' content sit behind a mutex so the test thread can change them at any time.

#include "elddecoder.h"
#include "fakereceiver.h"
#include "h264decoder.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

#include <QImage>

namespace fakereceiver {

class OutputFolder;
class Recorder;

class ReceiverCore : public QObject
{
    Q_OBJECT
public:
    ReceiverCore(const FakeReceiverConfig &config, Recorder *recorder);
    ~ReceiverCore() override;

    // --- any thread ---
    FakeReceiverConfig config() const;
    void updateConfig(const std::function<void(FakeReceiverConfig &)> &change);
    PortScript script(Port port) const;
    void storeScript(Port port, const PortScript &script);
    void queueKeepAliveBody(const QByteArray &body);
    quint16 boundAudioPort() const;

    // --- receiver thread only ---
    bool startAll(QString *error);
    void stopAll();
    void applyScripts();  // refuse / stop-reading changes take effect
    int sendRaw(Port port, const QByteArray &bytes);
    void closeConnections(Port port);
    // Takes every datagram already waiting on the UDP ports that are read (the per-wake limit
    // does not apply): what was sent before now is in the records afterwards.
    void takeWaitingDatagrams();
    QImage lastPicture();  // the video decoder's latest picture (null before the first)

private:
    struct Connection
    {
        Port port = Port::Control;
        int id = 0;
        QByteArray buffer;
        int messages = 0;
        bool sawStreamHeader = false;
        QByteArray parameterSets;  // a stream header waiting for its frame
        qint64 lastCseq = -1;
    };

    bool isTcp(Port port) const;
    quint16 portNumber(Port port) const;
    bool listenTcp(Port port, QString *error);
    bool bindUdp(Port port, QString *error);
    void closePort(Port port);
    void later(int ms, const std::function<void()> &fn);

    void onNewConnection(Port port);
    void onReadyRead(QTcpSocket *socket);
    void onDatagrams(Port port);
    // Returns false when the connection is to close now (N messages handled).
    bool countMessage(QTcpSocket *socket, Connection &connection);
    void answer(QTcpSocket *socket, const QByteArray &bytes, bool closeAfter);
    void answerDatagram(Port port, const QHostAddress &to, quint16 toPort, const QList<QByteArray> &datagrams);

    void handleService(QTcpSocket *socket, Connection &connection);
    void handleRtsp(QTcpSocket *socket, Connection &connection);
    void handleVideo(QTcpSocket *socket, Connection &connection);
    QByteArray controlAnswer(const RtspRequest &request);
    QByteArray keepAliveAnswer(QTcpSocket *socket, const RtspRequest &request);
    void handleAudio(const QByteArray &datagram);
    void handlePointer(const QByteArray &datagram);
    void handleDiscovery(const QByteArray &datagram, const QHostAddress &from, quint16 fromPort);
    QByteArray screenshotJpeg();

    mutable QMutex m_lock;
    FakeReceiverConfig m_config;
    PortScript m_scripts[kPortCount];
    QList<QByteArray> m_keepAliveBodies;
    quint16 m_audioPort = 0;

    Recorder *m_recorder;
    std::unique_ptr<OutputFolder> m_output;
    QTcpServer *m_servers[kPortCount] = {};
    QUdpSocket *m_udp[kPortCount] = {};
    int m_udpCount[kPortCount] = {};
    // Shared, so that a handler keeps its connection's state while a write inside it ends
    // the connection (a peer reset is reported synchronously).
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    int m_nextConnection[kPortCount] = {};
    H264Decoder m_video;
    EldDecoder m_audio;
    int m_frameIndex = 0;
    int m_lastSequence = -1;
    quint32 m_imageId = 0;
    QByteArray m_generatedJpeg;
};

}  // namespace fakereceiver
