#include "videosender.h"
#include "videostream.h"

#include "foundation/qslog/qslog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>

VideoSender::VideoSender(QTcpSocket &socket, const std::atomic<int> &stopRequest)
    : m_socket(socket), m_stopRequest(stopRequest)
{
}

bool VideoSender::connected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

VideoSender::Result VideoSender::send(const uint8_t *data, int length, uint16_t type, uint32_t tickMs)
{
    if (!connected()) {
        qDebug() << "state is disconnect";
        return Result::Failed;
    }
    uint8_t header[videostream::kHeaderSize];
    videostream::writeHeader(header, uint32_t(length), type, tickMs);
    if (m_socket.write(reinterpret_cast<const char *>(header), sizeof header) != sizeof header) {
        QLOG_DEBUG() << "video header not written:" << m_socket.errorString();
        return Result::Failed;
    }
    m_socket.flush();

    int offset = 0;
    while (offset < length) {
        if (m_stopRequest.load())
            return Result::Stopped;
        if (!connected()) {
            QLOG_DEBUG() << "video connection lost after" << offset << "of" << length << "bytes";
            return Result::Failed;
        }
        const int piece = std::min(videostream::kPieceSize, length - offset);
        const qint64 written = m_socket.write(reinterpret_cast<const char *>(data + offset), piece);
        if (written != piece) {
            QLOG_DEBUG() << "video piece not written at" << offset << "of" << length
                         << "bytes:" << m_socket.errorString();
            return Result::Failed;
        }
        offset += piece;
        m_socket.flush();
        // Each piece must have left within the time-out; a piece that could not is a failure,
        // not a message that went out.
        const Result left = drain(offset, length);
        if (left != Result::Sent)
            return left;
    }
    // The header alone can sit in the socket's buffer; make sure it left too.
    return drain(offset, length);
}

VideoSender::Result VideoSender::drain(int sentBytes, int length)
{
    QElapsedTimer waited;
    waited.start();
    while (m_socket.bytesToWrite() > 0) {
        if (m_stopRequest.load())
            return Result::Stopped;
        if (!connected()) {
            QLOG_DEBUG() << "video connection lost while" << sentBytes << "of" << length
                         << "bytes were leaving:" << m_socket.errorString();
            return Result::Failed;
        }
        const qint64 left = videostream::kPieceTimeoutMs - waited.elapsed();
        if (left <= 0) {
            QLOG_DEBUG() << "video data not gone within" << videostream::kPieceTimeoutMs << "ms:" << sentBytes << "of"
                         << length << "bytes written," << m_socket.bytesToWrite() << "still waiting";
            return Result::Failed;
        }
        m_socket.waitForBytesWritten(int(left));
    }
    return Result::Sent;
}
