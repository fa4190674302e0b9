/*
 * Sends a message as a header and a run of small writes, pushing the socket along with flush() and
 * blocking waits rather than an event loop. send() writes a piece, then has waitUntilLeft() drain
 * the socket's buffer; the same wait, without a time limit, holds a piece back while the buffer is
 * full. Both watch the shared stop flag and the connection, and what ends a wait early, other than
 * a time-out, ends the message too.
 */
#include "videosender.h"
#include "videostream.h"

#include "foundation/qslog/qslog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>

VideoSender::Limits VideoSender::defaultLimits()
{
    return Limits{videostream::kPieceTimeoutMs, kQueueLimitBytes};
}

VideoSender::VideoSender(QTcpSocket &socket, const std::atomic<int> &stopRequest)
    : VideoSender(socket, stopRequest, defaultLimits())
{
}

VideoSender::VideoSender(QTcpSocket &socket, const std::atomic<int> &stopRequest, const Limits &limits)
    : m_socket(socket), m_stopRequest(stopRequest), m_limits(limits)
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
    // The header announces the full payload length before any piece is written, so a message ended
    // early leaves fewer bytes on the stream than announced.
    if (m_socket.write(reinterpret_cast<const char *>(header), sizeof header) != sizeof header) {
        QLOG_DEBUG() << "video header not written:" << m_socket.errorString();
        return Result::Failed;
    }
    m_socket.flush();

    bool heldBack = false;
    int offset = 0;
    // With a length of 0 the loop is skipped: the header goes alone and the result is Sent.
    while (offset < length) {
        if (m_stopRequest.load())
            return Result::Stopped;
        if (!connected()) {
            QLOG_DEBUG() << "video connection lost after" << offset << "of" << length << "bytes";
            return Result::ConnectionLost;
        }
        // The test comes before the write, so the buffer can pass the limit by less than one
        // piece: at 65535 waiting bytes, a 600-byte piece still goes in, making 66135.
        if (m_socket.bytesToWrite() >= m_limits.queueLimitBytes) {
            // The receiver has taken nothing for many pieces' time-outs: wait for room rather
            // than let the socket's buffer grow for as long as it reads nothing.
            if (!heldBack)
                QLOG_DEBUG() << "video data held back:" << m_socket.bytesToWrite() << "bytes wait in the socket";
            heldBack = true;
            // One below the limit, because the wait ends at or under its target and the test above
            // holds back at the limit itself. Without a time limit, TimedOut cannot come back
            // here.
            const Wait room = waitUntilLeft(m_limits.queueLimitBytes - 1, -1, offset, length);
            if (room == Wait::Stopped)
                return Result::Stopped;
            if (room == Wait::ConnectionLost)
                return Result::ConnectionLost;
        }
        // A payload of 1500 bytes goes as 600, 600 and 300.
        const int piece = std::min(videostream::kPieceSize, length - offset);
        const qint64 written = m_socket.write(reinterpret_cast<const char *>(data + offset), piece);
        if (written != piece) {
            QLOG_DEBUG() << "video piece not written at" << offset << "of" << length
                         << "bytes:" << m_socket.errorString();
            return Result::Failed;
        }
        offset += piece;
        m_socket.flush();
        // Each piece is given its time to leave; the next one follows whether it left or not.
        const Wait left = waitUntilLeft(0, m_limits.pieceTimeoutMs, offset, length);
        if (left == Wait::Stopped)
            return Result::Stopped;
        if (left == Wait::ConnectionLost)
            return Result::ConnectionLost;
        // The wait asks for an empty buffer, so bytes left over from earlier pieces can make this
        // one count as late too.
        if (left == Wait::TimedOut) {
            ++m_latePieces;
            QLOG_DEBUG() << "video piece not gone within" << m_limits.pieceTimeoutMs << "ms, going on:" << offset
                         << "of" << length << "bytes written," << m_socket.bytesToWrite() << "still waiting";
        }
    }
    return Result::Sent;
}

VideoSender::Wait VideoSender::waitUntilLeft(int64_t left, int timeoutMs, int sentBytes, int length)
{
    QElapsedTimer waited;
    waited.start();
    // The buffer is looked at first: if it has already drained far enough, the result is Done even
    // with a stop request pending.
    while (m_socket.bytesToWrite() > left) {
        if (m_stopRequest.load())
            return Wait::Stopped;
        if (!connected()) {
            QLOG_DEBUG() << "video connection lost while" << sentBytes << "of" << length
                         << "bytes were leaving:" << m_socket.errorString();
            return Wait::ConnectionLost;
        }
        int slice = kStopCheckMs;
        if (timeoutMs >= 0) {
            const qint64 rest = timeoutMs - waited.elapsed();
            if (rest <= 0)
                return Wait::TimedOut;
            // The last slice is cut to the time left: 2980 ms into a 3000 ms wait, it is 20 ms
            // instead of 50.
            slice = int(std::min<qint64>(rest, kStopCheckMs));
        }
        // The return value is not needed, as the loop tests the buffer, the stop flag and the
        // connection again.
        m_socket.waitForBytesWritten(slice);
    }
    return Wait::Done;
}
