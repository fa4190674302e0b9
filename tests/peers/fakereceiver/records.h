#pragma once
// What the fake receiver saw, one plain record per kind. Times are milliseconds since the
// receiver was constructed (FakeReceiver::elapsedMs gives the same clock).

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace fakereceiver {

// The receiver's ports. Every one can be scripted (see PortScript).
enum class Port {
    Discovery,  // UDP 48689: discovery probes and screenshot requests
    Service,    // TCP 8121: getserverinfo, CHECKPASSWORD, KEYEVENT, MIRRORTOUCHEVENT
    Control,    // TCP 51040: SETUP, OPTIONS, SET_PARAMETER, TEARDOWN
    KeepAlive,  // TCP 51060: keep-alive OPTIONS
    Video,      // TCP 51030: 128-byte headers + H.264
    Audio,      // UDP dataPort: 12-byte headers + AAC-ELD
    Pointer,    // UDP 51050: pointer datagrams with PNG
    Input,      // TCP 52020: the receiver sends 8-byte input events
    Stop,       // TCP 52030: the receiver sends STOP_MIRROR / INTERRUPT_MIRROR
};
constexpr int kPortCount = 9;
QString portName(Port port);  // "discovery", "service", "control", ...
bool portFromName(const QString &name, Port *port);

// One RTSP-style request on 51040 or 51060.
struct RtspRequest
{
    qint64 atMs = 0;
    int connection = 0;                            // connection number on that port, from 1
    QByteArray method;                             // "SETUP", "OPTIONS", ...
    QByteArray uri;                                // "rtsp://127.0.0.2"
    QByteArray version;                            // "RTSP/1.0"
    QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent
    QByteArray rawHead;                            // the head bytes, request line to the empty line inclusive
    QByteArray body;
    QVariant plist;  // the body decoded as a binary property list (invalid when not one)
    // The latest value of a header (exact, case-sensitive name); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonObject toJson() const;
};

// One message on 51030.
struct VideoMessage
{
    qint64 atMs = 0;
    int connection = 0;
    quint32 length = 0;
    quint16 type = 0;       // 256 stream header, 257 frame
    quint64 timestamp = 0;  // seconds in the high 32 bits, binary fraction in the low 32 bits
    QByteArray payload;     // kept for the first 64 messages only (memory)
    QJsonObject toJson() const;
};

// One picture that came out of the H.264 decoder.
struct DecodedFrame
{
    qint64 atMs = 0;
    int index = 0;  // 0 for the first decoded picture
    int width = 0;
    int height = 0;
    QJsonObject toJson() const;
};

// One datagram on the audio data port.
struct AudioPacket
{
    qint64 atMs = 0;
    int size = 0;           // datagram bytes
    bool headerOk = false;  // 80 60 .. .. .. .. .. .. 01 00 00 00
    quint16 sequence = 0;
    quint32 time = 0;  // milliseconds since the sender's system start
    int payloadSize = 0;
    int decodedSamples = 0;  // samples per channel the decoder gave for it (0 on error)
    QJsonObject toJson() const;
};

// One datagram on 51050.
struct PointerDatagram
{
    qint64 atMs = 0;
    int size = 0;
    bool headerOk = false;  // magic 0x2929, reserved bytes zero, PNG length matches the datagram
    quint32 magic = 0;
    qint32 visible = 0;
    qint32 x = 0;
    qint32 y = 0;
    quint32 pngLength = 0;
    bool pngOk = false;  // the PNG decoded
    QSize imageSize;
    QJsonObject toJson() const;
};

// One text message on 8121.
struct ServiceMessage
{
    qint64 atMs = 0;
    int connection = 0;
    QString keyword;    // "getserverinfo", "CHECKPASSWORD", "KEYEVENT", "MIRRORTOUCHEVENT", ...
    QStringList lines;  // the lines after the keyword ("windows"; the PIN; the key code; ...)
    QJsonObject toJson() const;
};

// One datagram on 48689 (a discovery probe or a screenshot request).
struct DiscoveryDatagram
{
    qint64 atMs = 0;
    QString sender;       // address:port
    quint32 command = 0;  // 0 probe, 26 screenshot
    QString text;         // "Norvalt392Air" / "getScreenCap"
    bool valid = false;   // a well-formed 50-byte probe or request
    QJsonObject toJson() const;
};

// Something the receiver could not accept (a malformed message, a bad length, a decoder error).
struct ProtocolError
{
    qint64 atMs = 0;
    Port port = Port::Control;
    QString what;
    QJsonObject toJson() const;
};

}  // namespace fakereceiver
