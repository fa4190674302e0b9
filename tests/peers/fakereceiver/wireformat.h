#pragma once
// The receiver's own reading of the wire formats: pure functions, no sockets, so that the
// malformed-input tests can throw anything at them.

#include "records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace fakereceiver {
namespace wire {

enum class Take { NeedMore, Taken, Error };

constexpr int kMaxHeadBytes = 64 * 1024;
constexpr int kMaxBodyBytes = 4 * 1024 * 1024;
constexpr int kMaxVideoPayload = 16 * 1024 * 1024;
constexpr int kVideoHeaderSize = 128;
constexpr int kAudioHeaderSize = 12;
constexpr int kPointerHeaderSize = 32;
constexpr int kScreenshotHeaderSize = 44;
constexpr int kProbeSize = 50;
constexpr quint32 kProbeCommand = 0;
constexpr quint32 kScreenshotCommand = 26;
extern const char kProbeText[];       // "Norvalt392Air"
extern const char kScreenshotText[];  // "getScreenCap"
// AudioSpecificConfig of AAC-ELD, 44.1 kHz, stereo, 480 samples per frame, no SBR.
extern const unsigned char kEldConfig[4];

// One request (head to the empty line, then Content-Length bytes) from the front of buffer.
// Taken: removed from buffer and parsed into out (no plist decoding). Error: the front of the
// buffer cannot be a request; error says why and the caller drops the buffer.
Take takeRtspRequest(QByteArray &buffer, RtspRequest *out, QString *error);
// "RTSP/1.0 200 OK" with CSeq (when given) and Content-Length, then the body.
QByteArray rtspAnswer(const QByteArray &cseq, const QByteArray &body = QByteArray(), int status = 200,
                      const QByteArray &reason = "OK");

// What a request on 51040 (control) or 51060 (keep-alive) gets wrong: the request line must
// name the receiver's address, the headers come in the order of their method, the bodies are
// the property lists of their stream. Empty when the request is right. request.plist must be set.
QStringList checkControlRequest(const RtspRequest &request, const QString &receiverAddress);
QStringList checkKeepAliveRequest(const RtspRequest &request, const QString &receiverAddress);
// What a service message gets wrong (field formats of KEYEVENT, MIRRORTOUCHEVENT, getserverinfo).
QStringList checkServiceMessage(const ServiceMessage &message);

// One CR LF text message on the service port: the keyword line and the lines it carries.
Take takeServiceMessage(QByteArray &buffer, ServiceMessage *out, QString *error);

// One 128-byte-header message of the video stream.
Take takeVideoMessage(QByteArray &buffer, VideoMessage *out, QString *error);
// Seconds since the sender's start, from the 32.32 time stamp.
double videoTimestampSeconds(quint64 timestamp);

// The fields of one audio datagram; the payload is what follows the 12-byte header.
AudioPacket parseAudioDatagram(const QByteArray &datagram, QByteArray *payload, QString *error);

// The fields of one pointer datagram; png gets the image bytes (empty when none or bad).
PointerDatagram parsePointerDatagram(const QByteArray &datagram, QByteArray *png, QString *error);

// A probe or a screenshot request on 48689.
DiscoveryDatagram parseDiscoveryDatagram(const QByteArray &datagram);
QByteArray discoveryReply(const QString &name, const QString &ip, const QString &flags);
// One JPEG cut into datagrams with the 44-byte header.
QList<QByteArray> screenshotDatagrams(const QByteArray &jpeg, int chunkPayload, quint32 imageId);

// Binary property lists. plistToVariant: dictionaries become QVariantMap, arrays QVariantList,
// integers qint64, data QByteArray, strings QString, booleans bool; invalid when not a plist.
QVariant plistToVariant(const QByteArray &bin);
QByteArray variantToPlist(const QVariant &value);

// Big-endian helpers for the tests and the builders.
quint32 readBE32(const char *p);
quint16 readBE16(const char *p);
quint32 readLE32(const char *p);
void writeBE32(char *p, quint32 v);

}  // namespace wire
}  // namespace fakereceiver
